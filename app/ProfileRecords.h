// The profiles as the command line sees them: read from the data module, found by name,
// and described in words or in JSON. Deleted profiles are not among them.
#pragma once

#include "Commands.h"
#include "Profile.h"

#include <QJsonObject>
#include <QList>
#include <optional>

namespace brivelo {

class Tfrm_dm;

// Every profile not deleted, in the order of their ids; nullopt when the database
// cannot be read (the message is then in *result).
std::optional<QList<Profile>> ReadProfiles(Tfrm_dm& dm, CommandResult* result);
// The one profile of that name; nullopt after a message when there is none or several.
std::optional<Profile> FindProfile(Tfrm_dm& dm, const QString& name, CommandResult* result);

// "none", "starttls", "tls" for the stored values 0, 1, 2.
QString SecurityName(qint32 stored);
std::optional<qint32> SecurityFromName(const QString& name);

QJsonObject ProfileJson(const Profile& profile);
QString ProfileListLine(const Profile& profile);
QString ProfileDescription(const Profile& profile);

}  // namespace brivelo
