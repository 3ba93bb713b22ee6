// A transfer task's error codes: one small number per failure, and its text.
#pragma once

#include <QString>
#include <cstdint>

namespace brivelo {

using ErrorCode = std::uint8_t;

namespace err {
constexpr ErrorCode None = 0;
constexpr ErrorCode MailClientCreation = 1;
constexpr ErrorCode MailClientRelease = 2;
constexpr ErrorCode DbConnection = 3;
constexpr ErrorCode DbDisconnection = 4;
constexpr ErrorCode ProcCreation = 5;
constexpr ErrorCode ProcRelease = 6;
constexpr ErrorCode Pop3Connection = 7;
constexpr ErrorCode Pop3Authentication = 8;
constexpr ErrorCode UidlVerification = 9;
constexpr ErrorCode UidlRegistration = 10;
constexpr ErrorCode Pop3MessageCount = 11;
constexpr ErrorCode Pop3Uidl = 12;
constexpr ErrorCode Pop3Retrieval = 13;
constexpr ErrorCode Pop3ConnectionLost = 14;
constexpr ErrorCode Pop3Disconnection = 15;
constexpr ErrorCode Imap4Connection = 16;
constexpr ErrorCode Imap4Authentication = 17;
constexpr ErrorCode Imap4FolderSelection = 18;
constexpr ErrorCode Imap4Storage = 19;
constexpr ErrorCode Imap4Disconnection = 20;
}  // namespace err

// The English catalogue key of a code; "" for 0, "Unknown Error" outside the table.
const char* ErrorKey(ErrorCode code);
// The text of a code in the current language.
QString ErrorText(ErrorCode code);

}  // namespace brivelo
