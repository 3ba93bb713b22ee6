// The profile verbs: list, show, add, set, enable, disable, remove, test and folders.
#include "CommandVerbs.h"

#include "ConnectionFailure.h"
#include "FolderChoice.h"
#include "FolderListFetch.h"
#include "OffThread.h"
#include "PasswordCipher.h"
#include "ProfileOptions.h"
#include "ProfileRecords.h"
#include "ServerProbe.h"
#include "Translation.h"
#include "U_dm.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace brivelo {

namespace {

using Run = std::function<void(const ParsedCommand&, const CommandRequest&, CommandContext&, CommandDone)>;

// Indented JSON text of an array or object; any other value is turned into an empty object by
// toObject().
QString json(const QJsonValue& value) {
  const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
  return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

// Skipped when the context has no refresh function, so the change is then only in the database.
void changed(CommandContext& context) {
  if (context.refreshTaskSet) context.refreshTaskSet();
}

// On success the task set is refreshed; on failure the error goes into result and false is
// returned.
bool save(CommandContext& context, const Profile& profile, CommandResult* result) {
  if (context.dm->SaveProfile(profile)) {
    changed(context);
    return true;
  }
  result->fail(_("Error saving Profile"));
  return false;
}

// A name that another profile has already.
bool nameTaken(Tfrm_dm& dm, const QString& name, qint32 exceptId, CommandResult* result) {
  // A read failure counts as taken, so the caller stops with the read error already in result.
  const auto profiles = ReadProfiles(dm, result);
  if (!profiles) return true;
  for (const Profile& p : *profiles) {
    // The caller's own id is excluded: add passes -1, and set passes the profile's id so that
    // keeping its name is no clash.
    if (p.accountName == name && p.accountId != exceptId) {
      result->fail(FormatText(_("A profile named \"%s\" exists already."), {name}));
      return true;
    }
  }
  return false;
}

// With --json, an indented array of ProfileJson objects; otherwise one line per profile. On a read
// failure out stays empty and the error is in result; done is called in every case.
void list(const ParsedCommand& parsed, const CommandRequest&, CommandContext& context, CommandDone done) {
  CommandResult result;
  if (const auto profiles = ReadProfiles(*context.dm, &result)) {
    if (parsed.flags.contains(QStringLiteral("json"))) {
      QJsonArray array;
      for (const Profile& p : *profiles) array << ProfileJson(p);
      result.out = json(array);
    } else {
      for (const Profile& p : *profiles) result.out += ProfileListLine(p) + QLatin1Char('\n');
    }
  }
  done(result);
}

void show(const ParsedCommand& parsed, const CommandRequest&, CommandContext& context, CommandDone done) {
  CommandResult result;
  // positional holds exactly one entry, since the verb is registered with one positional at least
  // and at most.
  if (const auto p = FindProfile(*context.dm, parsed.positional.first(), &result))
    result.out = parsed.flags.contains(QStringLiteral("json")) ? json(ProfileJson(*p)) : ProfileDescription(*p);
  done(result);
}

void add(const ParsedCommand& parsed, const CommandRequest& request, CommandContext& context, CommandDone done) {
  CommandResult result;
  Profile p;
  // Each step stops the chain on failure, with its reason in result: the options are applied
  // (true: adding), the name is checked (-1: no id yet), and only then is the profile saved.
  if (ApplyProfileOptions(parsed, request, true, context.dm->secrets().passwordPassPhrase, &p, &result) &&
      !nameTaken(*context.dm, p.accountName, -1, &result) && save(context, p, &result))
    result.out = FormatText(_("The profile \"%s\" was added."), {p.accountName}) + QLatin1Char('\n');
  done(result);
}

void set(const ParsedCommand& parsed, const CommandRequest& request, CommandContext& context, CommandDone done) {
  CommandResult result;
  std::optional<Profile> p = FindProfile(*context.dm, parsed.positional.first(), &result);
  // Same chain as add, but starting from the stored profile with false passed, and the name check
  // excludes this profile's own id.
  if (p && ApplyProfileOptions(parsed, request, false, context.dm->secrets().passwordPassPhrase, &*p, &result) &&
      !nameTaken(*context.dm, p->accountName, p->accountId, &result) && save(context, *p, &result))
    result.out = FormatText(_("The profile \"%s\" was changed."), {p->accountName}) + QLatin1Char('\n');
  done(result);
}

// Builds the run function for both enable and disable; the two differ only in storing 1 or 0 in
// accountActive.
Run setActive(bool active) {
  return [active](const ParsedCommand& parsed, const CommandRequest&, CommandContext& context, CommandDone done) {
    CommandResult result;
    std::optional<Profile> p = FindProfile(*context.dm, parsed.positional.first(), &result);
    if (p) {
      p->accountActive = active ? 1 : 0;
      if (save(context, *p, &result))
        result.out = FormatText(active ? _("The profile \"%s\" is enabled.") : _("The profile \"%s\" is disabled."),
                                {p->accountName}) +
                     QLatin1Char('\n');
    }
    done(result);
  };
}

void remove(const ParsedCommand& parsed, const CommandRequest&, CommandContext& context, CommandDone done) {
  CommandResult result;
  if (const auto p = FindProfile(*context.dm, parsed.positional.first(), &result)) {
    // The task set is refreshed only after the deletion succeeded.
    if (context.dm->DeleteProfile(p->accountId)) {
      changed(context);
      result.out = FormatText(_("The profile \"%s\" was removed."), {p->accountName}) + QLatin1Char('\n');
    } else {
      result.fail(_("The profile could not be removed."));
    }
  }
  done(result);
}

// The profile's connect limit, at most two minutes: someone waits for the answer.
int connectLimitMs(const Profile& p) { return std::clamp(p.pop3Timeout, 1, 120) * 1000; }

TlsSettings tlsOf(qint32 security, const QString& pin) {
  TlsSettings tls;
  tls.security = SecurityFromStored(security);
  tls.pinSha256 = pin;
  return tls;
}

// --trust-pop3 / --trust-imap4: a SHA-256, or a usage error.
bool pinOption(const ParsedCommand& parsed, const char* option, QString* pin, CommandResult* result) {
  const QString key = QLatin1String(option);
  // An absent option is no error; the pin stays empty, and the stored one is used.
  if (!parsed.values.contains(key)) return true;
  *pin = NormalisedSha256(parsed.values.value(key));
  // An empty result from NormalisedSha256 means the value was no SHA-256; that is a usage error
  // with status 2 and the usage hint.
  if (!pin->isEmpty()) return true;
  result->fail(ProgramName() + QStringLiteral(": ") +
                   FormatText(_("the value of %s is not a SHA-256 (64 hexadecimal digits)"), {QStringLiteral("--") + key}) +
                   QLatin1Char('\n') + UsageHint(),
               2);
  return false;
}

void test(const ParsedCommand& parsed, const CommandRequest&, CommandContext& context, CommandDone done) {
  CommandResult result;
  QString pop3Pin, imap4Pin;
  // Both options are checked before the profile is looked up, so a usage error is reported without
  // reading the database.
  if (!pinOption(parsed, "trust-pop3", &pop3Pin, &result) || !pinOption(parsed, "trust-imap4", &imap4Pin, &result)) {
    done(result);
    return;
  }
  const std::optional<Profile> p = FindProfile(*context.dm, parsed.positional.first(), &result);
  if (!p) {
    done(result);
    return;
  }
  const QByteArray phrase = context.dm->secrets().passwordPassPhrase;
  ProbeRequest request;
  // A --trust pin replaces the stored pin for this probe only; it is stored only after a
  // successful connection, further down.
  request.pop3 = {p->pop3Host, p->pop3Port, p->pop3Login, DecryptPassword(p->pop3Pwd, phrase),
                  tlsOf(p->pop3Security, pop3Pin.isEmpty() ? p->pop3CertSha256 : pop3Pin)};
  request.imap4 = {p->imap4Host, p->imap4Port, p->imap4Login, DecryptPassword(p->imap4Pwd, phrase),
                   tlsOf(p->imap4Security, imap4Pin.isEmpty() ? p->imap4CertSha256 : imap4Pin)};
  request.folder = p->imap4DestFolder;
  request.connectTimeoutMs = connectLimitMs(*p);
  // The id and name are copied because p does not outlive this function, while the probe's answer
  // comes later.
  const qint32 id = p->accountId;
  const QString name = p->accountName;
  // The probe blocks on the network, so it runs on its own thread. The second function runs on the
  // main thread and uses context by reference, so the context must still exist when the answer
  // arrives.
  RunOffThread<ProbeReport>([request] { return ProbeServers(request); },
                            [&context, done, id, name, pop3Pin, imap4Pin](const ProbeReport& report) {
    CommandResult result;
    result.out = report.lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // A certificate is trusted from now on only when the connection made with it succeeded.
    const bool keepPop3 = !pop3Pin.isEmpty() && report.pop3Connected;
    const bool keepImap4 = !imap4Pin.isEmpty() && report.imap4Connected;
    if (keepPop3 || keepImap4) {
      CommandResult readResult;
      // The profile is read again rather than reusing p, since it may have changed or been removed
      // during the probe; only the certificate fields of the fresh copy are changed.
      const auto profiles = ReadProfiles(*context.dm, &readResult);
      const auto it = profiles ? std::find_if(profiles->begin(), profiles->end(),
                                              [id](const Profile& q) { return q.accountId == id; })
                               : QList<Profile>::const_iterator();
      if (!profiles || it == profiles->end()) {
        result.fail(_("The trusted certificate could not be saved: the profile is gone."));
      } else {
        Profile q = *it;
        if (keepPop3) q.pop3CertSha256 = pop3Pin;
        if (keepImap4) q.imap4CertSha256 = imap4Pin;
        if (save(context, q, &result)) {
          if (keepPop3) result.out += FormatText(_("The POP3 server's certificate %s is trusted from now on."), {pop3Pin}) + QLatin1Char('\n');
          if (keepImap4) result.out += FormatText(_("The IMAP4 server's certificate %s is trusted from now on."), {imap4Pin}) + QLatin1Char('\n');
        }
      }
    }
    // For each server whose certificate did not verify, a ready command line to trust exactly that
    // certificate is added to err.
    const struct { const QSslCertificate& certificate; const char* option; } hints[] = {
        {report.pop3Untrusted, "--trust-pop3"}, {report.imap4Untrusted, "--trust-imap4"}};
    for (const auto& h : hints)
      if (!h.certificate.isNull())
        result.err += FormatText(_("To trust exactly this certificate: %s"),
                                 {QStringLiteral("%1 profile test '%2' %3 %4")
                                      .arg(ProgramName(), QString(name).replace(QLatin1Char('\''), QLatin1String("'\\''")),
                                           QLatin1String(h.option), CertificateSha256(h.certificate))}) +
                      QLatin1Char('\n');
    // Raised to 1 only while still 0, so a status set by a failed save stays.
    if (!report.ok && result.status == 0) result.status = 1;
    done(result);
  });
}

void folders(const ParsedCommand& parsed, const CommandRequest&, CommandContext& context, CommandDone done) {
  CommandResult result;
  const std::optional<Profile> p = FindProfile(*context.dm, parsed.positional.first(), &result);
  if (!p) {
    done(result);
    return;
  }
  FolderListRequest request;
  request.host = p->imap4Host;
  request.port = p->imap4Port;
  request.login = p->imap4Login;
  // The decrypted bytes are taken as UTF-8 text.
  request.password = QString::fromUtf8(DecryptPassword(p->imap4Pwd, context.dm->secrets().passwordPassPhrase));
  request.connectTimeoutMs = connectLimitMs(*p);
  // Only the stored pin is used: this verb has no trust option, and its hint points to profile
  // test instead.
  request.tls = tlsOf(p->imap4Security, p->imap4CertSha256);
  const QString name = p->accountName;
  RunOffThread<FolderListResult>([request] { return FetchFolderList(request); },
                                 [done, name](const FolderListResult& fetched) {
    CommandResult result;
    using S = FolderListResult::Status;
    // Folders come in the order OrderFolders gives; a folder that is not selectable is left out.
    if (fetched.status == S::Listed) {
      // In the editor's order; a folder that cannot hold mail is no destination.
      for (const imap::ListEntry& folder : OrderFolders(fetched.folders))
        if (folder.selectable()) result.out += folder.name + QLatin1Char('\n');
    } else if (fetched.status == S::CertificateUntrusted) {
      result.fail(_("The IMAP4 server's certificate does not verify."));
      for (const QString& line : CertificateLines(fetched.certificate)) result.err += QStringLiteral("  ") + line + QLatin1Char('\n');
      result.err += FormatText(_("To trust exactly this certificate: %s"),
                               {QStringLiteral("%1 profile test '%2' --trust-imap4 %3")
                                    .arg(ProgramName(), QString(name).replace(QLatin1Char('\''), QLatin1String("'\\''")),
                                         CertificateSha256(fetched.certificate))}) +
                    QLatin1Char('\n');
    } else {
      // Every other status picks one of two messages: ListFailed gets one, anything else gets the
      // connect-or-login one. The server's error text is passed through OneLine.
      result.fail(FormatText(fetched.status == S::ListFailed ? _("The IMAP4 server did not list its folders: %s")
                                                             : _("The IMAP4 server could not be reached or refused the login: %s"),
                             {OneLine(fetched.errorText)}));
    }
    done(result);
  });
}

// minPositional and maxPositional bound how many words follow the verb, such as the profile NAME.
CommandVerb verb(QStringList words, const char* arguments, const char* summary, QList<CommandOption> options,
                 int minPositional, int maxPositional, Run run) {
  CommandVerb v;
  v.words = std::move(words);
  v.arguments = arguments;
  v.summary = summary;
  v.options = std::move(options);
  v.minPositional = minPositional;
  v.maxPositional = maxPositional;
  v.run = std::move(run);
  return v;
}

}  // namespace

// Verbs are listed in this order. The summaries are only marked by gettext_noop, so they are
// stored untranslated.
QList<CommandVerb> ProfileVerbs() {
  const QString profile = QStringLiteral("profile");
  QList<CommandVerb> verbs;
  verbs << verb({profile, QStringLiteral("list")}, "[--json]", gettext_noop("list the profiles (never their passwords)"),
                {{"json", false}}, 0, 0, list);
  verbs << verb({profile, QStringLiteral("show")}, "NAME [--json]", gettext_noop("show one profile (never its passwords)"),
                {{"json", false}}, 1, 1, show);
  CommandVerb addVerb = verb({profile, QStringLiteral("add")}, "NAME PROFILE-OPTION...",
                             gettext_noop("add a profile; --pop3, --pop3-user, --pop3-security, --imap4, --imap4-user, "
                                          "--imap4-security, --folder and --interval are needed"),
                             ProfileOptions(true), 1, 1, add);
  // The && means the passwords are read only once CheckAddOptions has passed; prepare may fill in
  // the request that run later receives.
  addVerb.prepare = [](const ParsedCommand& parsed, CommandRequest& request, CommandResult& result) {
    return CheckAddOptions(parsed, &result) && ReadProfilePasswords(parsed, true, request, result);
  };
  verbs << addVerb;
  CommandVerb setVerb = verb({profile, QStringLiteral("set")}, "NAME PROFILE-OPTION...",
                             gettext_noop("change the given settings of a profile (yes or no for the switches)"),
                             ProfileOptions(false), 1, 1, set);
  // false is passed because set is not adding; the flag is the same one add passes as true.
  setVerb.prepare = [](const ParsedCommand& parsed, CommandRequest& request, CommandResult& result) {
    return ReadProfilePasswords(parsed, false, request, result);
  };
  verbs << setVerb;
  verbs << verb({profile, QStringLiteral("enable")}, "NAME", gettext_noop("let the profile's task run"), {}, 1, 1,
                setActive(true));
  verbs << verb({profile, QStringLiteral("disable")}, "NAME", gettext_noop("stop the profile's task after its run"), {},
                1, 1, setActive(false));
  verbs << verb({profile, QStringLiteral("remove")}, "NAME", gettext_noop("remove a profile"), {}, 1, 1, remove);
  // true marks an option that takes a value, here the SHA-256 to trust.
  verbs << verb({profile, QStringLiteral("test")}, "NAME [--trust-pop3 SHA256] [--trust-imap4 SHA256]",
                gettext_noop("log in to both servers and select the folder, step by step; --trust-... trusts "
                             "exactly the certificate with that SHA-256"),
                {{"trust-pop3", true}, {"trust-imap4", true}}, 1, 1, test);
  verbs << verb({profile, QStringLiteral("folders")}, "NAME", gettext_noop("list the IMAP4 server's folders"), {}, 1, 1,
                folders);
  return verbs;
}

}  // namespace brivelo
