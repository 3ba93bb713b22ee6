#include "ErrorCodes.h"

#include "Translation.h"

namespace brivelo {

const char* ErrorKey(ErrorCode code) {
  static const char* const kTexts[] = {
      "",
      "Internal Error : Creation of I-Net component",
      "Internal Error : Liberation of I-Net Component",
      "Internal Error : DB Connection",
      "Internal Error : DB disconnection",
      "Internal Error : SP Creation",
      "Internal Error : SP Liberation",
      "POP3 Error : Connection",
      "POP3 Error : Authentication",
      "Internal Error : Message-ID verification",
      "Internal Error : Message-ID registration",
      "POP3 Error : Message count retrieval",
      "POP3 Error : Message-ID retrieval",
      "POP3 Error : Message retrieval",
      "POP3 Server : abnormal disconnection",
      "POP3 Error : Disconnection",
      "IMAP 4 Error : Connection",
      "IMAP 4 Error : Authentication",
      "IMAP 4 Error : Destination folder selection",
      "IMAP 4 Error : message storage",
      "IMAP 4 Error : Disconnection",
  };
  return code < std::size(kTexts) ? kTexts[code] : "Unknown Error";
}

QString ErrorText(ErrorCode code) { return code == 0 ? QString() : _(ErrorKey(code)); }

}  // namespace brivelo
