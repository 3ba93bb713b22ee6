// Feeds arbitrary bytes to every parser of server replies (and of message catalogues):
// none may crash, hang or read out of bounds. The first byte picks the parser and how
// the rest is cut into pieces.
#include "ImapProtocol.h"
#include "MoCatalogue.h"
#include "Pop3Protocol.h"

#include <cstdint>

using namespace brivelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const qsizetype piece = 1 + (selector >> 3);
  switch (selector % 7) {
    case 0:
      pop3::parseStatusLine(input);
      pop3::parseStatCount(input);
      pop3::extractUidl(input);
      break;
    case 1: {
      // Fed in pieces or whole, the decoder must read the same answer.
      QByteArray out, whole;
      pop3::MultiLineDecoder decoder(&out, 64), reference(&whole, 64);
      qsizetype at = 0;
      while (at < input.size() && !decoder.done()) {
        const qsizetype n = qMin(piece, input.size() - at);
        const qsizetype used = decoder.feed(input.constData() + at, n);
        if (used > n || (used < n && !decoder.done())) __builtin_trap();
        at += used;
      }
      const qsizetype usedWhole = reference.feed(input.constData(), input.size());
      if (out != whole || decoder.done() != reference.done() || decoder.tooLarge() != reference.tooLarge() ||
          decoder.size() != reference.size() ||
          (decoder.done() && at != usedWhole))
        __builtin_trap();
      break;
    }
    case 2: {
      imap::ResponseReader reader;
      for (qsizetype at = 0; at < input.size() && !reader.failed();) {
        const qsizetype n = qMin(piece, input.size() - at);
        const qsizetype used = reader.feed(input.constData() + at, n);
        if (used > n) __builtin_trap();
        if (reader.hasResponse()) {
          const imap::Response r = reader.take();
          imap::parseListResponse(r);
          bool preauth;
          imap::greetingStatus(r.text, &preauth);
          imap::taggedStatus(r.text, "B1");
        }
        at += used == 0 ? n : used;
      }
      break;
    }
    case 3:
      imap::parseListResponse(imap::Response{input, {input.left(8)}});
      break;
    case 4:
      if (const auto decoded = imap::decodeMailboxName(input)) {
        // What decodes must encode back to something that decodes to the same name.
        if (imap::decodeMailboxName(imap::encodeMailboxName(*decoded)) != decoded) __builtin_trap();
      }
      break;
    case 5:
      if (const auto catalogue = MoCatalogue::parse(input)) {
        catalogue->declaresUtf8();
        catalogue->lookup(input.left(16));
      }
      break;
    case 6: {
      const auto a = imap::encodeString(input);
      if (!a.isLiteral && (a.quoted.contains('\r') || a.quoted.contains('\n'))) __builtin_trap();
      const auto l = imap::encodeLoginValue(input);
      if (!l.isLiteral && (l.quoted.contains('\r') || l.quoted.contains('\n'))) __builtin_trap();
      break;
    }
  }
  return 0;
}
