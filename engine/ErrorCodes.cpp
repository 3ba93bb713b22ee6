/*
 * Maps each err code to its English catalogue key through a table indexed by the code, so the
 * order of entries must match the constants in ErrorCodes.h. ErrorText translates that key.
 */
#include "ErrorCodes.h"

#include "Translation.h"

namespace brivelo {

const char* ErrorKey(ErrorCode code) {
  // Entry 0 belongs to err::None; gettext_noop only marks the texts, which are translated when
  // ErrorText asks.
  static const char* const kTexts[] = {
      "",
      gettext_noop("Internal Error : Creation of I-Net component"),
      gettext_noop("Internal Error : Liberation of I-Net Component"),
      gettext_noop("Internal Error : DB Connection"),
      gettext_noop("Internal Error : DB disconnection"),
      gettext_noop("Internal Error : SP Creation"),
      gettext_noop("Internal Error : SP Liberation"),
      gettext_noop("POP3 Error : Connection"),
      gettext_noop("POP3 Error : Authentication"),
      gettext_noop("Internal Error : Message-ID verification"),
      gettext_noop("Internal Error : Message-ID registration"),
      gettext_noop("POP3 Error : Message count retrieval"),
      gettext_noop("POP3 Error : Message-ID retrieval"),
      gettext_noop("POP3 Error : Message retrieval"),
      gettext_noop("POP3 Server : abnormal disconnection"),
      gettext_noop("POP3 Error : Disconnection"),
      gettext_noop("IMAP 4 Error : Connection"),
      gettext_noop("IMAP 4 Error : Authentication"),
      gettext_noop("IMAP 4 Error : Destination folder selection"),
      gettext_noop("IMAP 4 Error : message storage"),
      gettext_noop("IMAP 4 Error : Disconnection"),
  };
  // ErrorCode is unsigned, so only the upper bound needs checking: 21 and above give "Unknown
  // Error".
  return code < std::size(kTexts) ? kTexts[code] : gettext_noop("Unknown Error");
}

// Code 0 returns an empty QString without any catalogue lookup.
QString ErrorText(ErrorCode code) { return code == 0 ? QString() : _(ErrorKey(code)); }

}  // namespace brivelo
