// The pages of the window, in the order of its page set.
#pragma once

namespace brivelo {

enum PageIndex { kActivity = 0, kProfiles = 1, kLogs = 2, kEditProfile = 3, kSettings = 4, kAbout = 5 };

}  // namespace brivelo
