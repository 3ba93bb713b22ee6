/*
 * Builds the profile page's controls at fixed places, fills them with one stored profile or a new
 * profile's defaults, checks and saves them, and tracks whether they changed. reset() raises a
 * generation counter that FolderSync compares to tell one load from the next. state() snapshots
 * every value, and isModified compares it against the snapshot markUnchanged takes after each
 * reset, load and save. While a server is asked, setBusy shows a label and a Cancel button that
 * runs the given callback until clearBusy. Saving runs checkFields, then valuesFromControls, then
 * dm_->SaveProfile.
 */
#include "ProfileEditor.h"

#include "FbCore.h"
#include "FolderChoice.h"
#include "MessageBoxes.h"
#include "PasswordCipher.h"
#include "Profile.h"
#include "TlsPolicy.h"
#include "ProfileList.h"
#include "Translation.h"
#include "U_dm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <memory>

namespace brivelo {

namespace {

// Creates a frameless line edit, 21 pixels high, at the given place; the page owns it as its Qt
// parent.
QLineEdit* textEdit(QWidget* page, const char* name, int left, int top, int width, int maxLength) {
  auto* e = new QLineEdit(page);
  e->setObjectName(QLatin1String(name));
  e->setGeometry(left, top, width, 21);
  e->setFrame(false);
  e->setMaxLength(maxLength);
  return e;
}

// At most 9 characters of digits only, so even 999999999 still fits in an int when read back with
// toInt.
QLineEdit* numberEdit(QWidget* page, const char* name, int left, int top, int width) {
  QLineEdit* e = textEdit(page, name, left, top, width, 9);
  // Digits only; no range is enforced.
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
  return e;
}

// True when every character is a control character, a space or DEL, so empty text and text of only
// spaces or tabs are blank; anything above DEL, such as 0xA0, counts as filled.
bool blank(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 0x20 && c.unicode() != 0x7f) return false;
  return true;
}

// Puts the caption 16 pixels above its control, left-aligned with it, and makes the control its
// buddy so the label's shortcut focuses it.
void label(QWidget* page, const char* name, const char* caption, QWidget* control) {
  auto* l = new QLabel(QString::fromUtf8(caption), page);
  l->setObjectName(QLatin1String(name));
  l->move(control->x(), control->y() - 16);
  l->adjustSize();
  l->setBuddy(control);
}

// Text that is empty or not an int reads as 0.
qint32 number(const QLineEdit* e) {
  bool ok = false;
  const qint32 v = e->text().toInt(&ok);
  return ok ? v : 0;
}

}  // namespace

// Builds the controls once, then puts them in the new-profile state, which also takes the first
// snapshot for isModified.
ProfileEditor::ProfileEditor(QWidget* page, ProfileEditorHost host, QObject* parent)
    : QObject(parent), page_(page), host_(std::move(host)) {
  build(page);
  reset();
}

void ProfileEditor::build(QWidget* page) {
  JvValidateEdit_ProfileID = textEdit(page, "JvValidateEdit_ProfileID", 16, 56, 121, 11);
  JvValidateEdit_ProfileID->setReadOnly(true);
  label(page, "Label_ProfileID", "Profile ID", JvValidateEdit_ProfileID);
  Edit_ProfileName = textEdit(page, "Edit_ProfileName", 16, 96, 185, 255);
  label(page, "Label_ProfileName", "Profile Name", Edit_ProfileName);
  // The filter below updates the header on every key release in the name field.
  Edit_ProfileName->installEventFilter(this);
  JvValidateEdit_CheckInterval = numberEdit(page, "JvValidateEdit_CheckInterval", 232, 64, 121);
  label(page, "Label_CheckInterval", "Interval of verification (in mins)", JvValidateEdit_CheckInterval);
  CheckBox_ProfileActif = new QCheckBox(QString::fromUtf8(gettext_noop("Profile enabled")), page);
  CheckBox_ProfileActif->setObjectName(QStringLiteral("CheckBox_ProfileActif"));
  CheckBox_ProfileActif->move(232, 96);
  CheckBox_ProfileActif->adjustSize();

  Edit_IMAPHost = textEdit(page, "Edit_IMAPHost", 16, 168, 145, 255);
  label(page, "Label_IMAPHost", "IMAP4 Server", Edit_IMAPHost);
  JvValidateEdit_IMAPPort = numberEdit(page, "JvValidateEdit_IMAPPort", 168, 168, 57);
  label(page, "Label_IMAPPort", "IMAP4 Port", JvValidateEdit_IMAPPort);
  Edit_IMAPLogin = textEdit(page, "Edit_IMAPLogin", 16, 208, 105, 255);
  label(page, "Label_IMAPLogin", "IMAP4 Login", Edit_IMAPLogin);
  Edit_IMAPPassword = textEdit(page, "Edit_IMAPPassword", 128, 208, 97, 1000);
  label(page, "Label_IMAPPassword", "IMAP4 Password", Edit_IMAPPassword);
  ComboBox_IMAPFolder = new QComboBox(page);
  ComboBox_IMAPFolder->setObjectName(QStringLiteral("ComboBox_IMAPFolder"));
  ComboBox_IMAPFolder->setGeometry(16, 288, 209, 23);
  ComboBox_IMAPFolder->setEditable(false);
  label(page, "Label_IMAPFolder", "IMAP4 Destination Folder", ComboBox_IMAPFolder);

  Edit_POPServer = textEdit(page, "Edit_POPServer", 288, 168, 161, 255);
  label(page, "Label_POPServer", "POP3 Server", Edit_POPServer);
  JvValidateEdit_POPPort = numberEdit(page, "JvValidateEdit_POPPort", 288, 208, 57);
  label(page, "Label_POPPort", "POP3 Port", JvValidateEdit_POPPort);
  JvValidateEdit_POPTimeout = numberEdit(page, "JvValidateEdit_POPTimeout", 360, 208, 65);
  label(page, "Label_POPTimeout", "POP3 Timeout", JvValidateEdit_POPTimeout);
  Edit_POPLogin = textEdit(page, "Edit_POPLogin", 288, 248, 105, 255);
  label(page, "Label_POPLogin", "POP3 Login", Edit_POPLogin);
  Edit_POPPassword = textEdit(page, "Edit_POPPassword", 400, 248, 97, 1000);
  label(page, "Label_POPPassword", "POP3 Password", Edit_POPPassword);
  CheckBox_POPLeaveMailOnServer = new QCheckBox(QString::fromUtf8(gettext_noop("Leave mail on server")), page);
  CheckBox_POPLeaveMailOnServer->setObjectName(QStringLiteral("CheckBox_POPLeaveMailOnServer"));
  CheckBox_POPLeaveMailOnServer->move(288, 272);
  CheckBox_POPLeaveMailOnServer->adjustSize();
  CheckBox_POPGetOnlyNew = new QCheckBox(QString::fromUtf8(gettext_noop("Get only new messages")), page);
  CheckBox_POPGetOnlyNew->setObjectName(QStringLiteral("CheckBox_POPGetOnlyNew"));
  CheckBox_POPGetOnlyNew->move(288, 296);
  CheckBox_POPGetOnlyNew->adjustSize();

  // Below both columns, so that nothing else moves; the page grows to hold them.
  ComboBox_IMAPSecurity = securityCombo(page, "ComboBox_IMAPSecurity", 16, 344, JvValidateEdit_IMAPPort, 143, 993);
  label(page, "Label_IMAPSecurity", "IMAP4 Security", ComboBox_IMAPSecurity);
  ComboBox_POPSecurity = securityCombo(page, "ComboBox_POPSecurity", 288, 344, JvValidateEdit_POPPort, 110, 995);
  label(page, "Label_POPSecurity", "POP3 Security", ComboBox_POPSecurity);

  // While a server is asked (folders, connection test): what is going on, and a way out,
  // in the free row between the profile and the servers, so the page keeps its size.
  Button_BusyCancel = new QPushButton(_("Cancel"), page);
  Button_BusyCancel->setObjectName(QStringLiteral("Button_BusyCancel"));
  Button_BusyCancel->setGeometry(16, 124, 89, 23);
  Button_BusyCancel->hide();
  // Runs whatever callback setBusy last stored; after clearBusy the callback is empty and a click
  // does nothing.
  connect(Button_BusyCancel, &QPushButton::clicked, this, [this] {
    if (onBusyCancel_) onBusyCancel_();
  });
  Label_Busy = new QLabel(page);
  Label_Busy->setObjectName(QStringLiteral("Label_Busy"));
  Label_Busy->setGeometry(112, 127, 300, 17);
  Label_Busy->hide();
  // Room down to the bottom of the security combos: top 344 plus their height 23 plus 16 pixels.
  page->setMinimumHeight(344 + 23 + 16);

  // Passwords show "#" for every character.
  for (QLineEdit* e : {Edit_IMAPPassword, Edit_POPPassword}) {
    e->setEchoMode(QLineEdit::Password);
    e->setStyleSheet(QStringLiteral("lineedit-password-character: 35;"));
  }
}

void ProfileEditor::RetranslateItems() {
  for (QComboBox* c : {ComboBox_IMAPSecurity, ComboBox_POPSecurity}) c->setItemText(0, _("None"));
  Button_BusyCancel->setText(_("Cancel"));
  // busyText_ holds the untranslated key, so a language change while busy shows the text in the
  // new language.
  if (busyText_) Label_Busy->setText(_(busyText_));
}

// Only the pointer to text is kept, so it has to outlive the busy state; the caller here passes a
// literal marked with gettext_noop.
void ProfileEditor::setBusy(const char* text, std::function<void()> onCancel) {
  busy_ = true;
  busyText_ = text;
  onBusyCancel_ = std::move(onCancel);
  Label_Busy->setText(_(text));
  Label_Busy->show();
  Button_BusyCancel->show();
  page_->setCursor(Qt::BusyCursor);
}

// Empties the cancel callback, so whatever it captured is released and the hidden button has
// nothing to call.
void ProfileEditor::clearBusy() {
  busy_ = false;
  busyText_ = nullptr;
  onBusyCancel_ = nullptr;
  Label_Busy->hide();
  Label_Busy->clear();
  Button_BusyCancel->hide();
  page_->unsetCursor();
}

// The port follows the choice only while it holds a default: with 143 shown, choosing
// Security::Tls sets 993, and leaving it sets 143 again; a port such as 1143 is left as typed.
QComboBox* ProfileEditor::securityCombo(QWidget* page, const char* name, int left, int top, QLineEdit* port,
                                        int plainPort, int tlsPort) {
  auto* combo = new QComboBox(page);
  combo->setObjectName(QLatin1String(name));
  combo->setGeometry(left, top, 121, 23);
  combo->addItems({_("None"), QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS")});
  // SSL/TLS has ports of its own: the plain default follows the choice, a chosen port stays.
  auto previous = std::make_shared<int>(0);
  connect(combo, &QComboBox::currentIndexChanged, this, [=](int index) {
    const int tls = int(Security::Tls);
    if (index == tls && *previous != tls && port->text() == QString::number(plainPort))
      port->setText(QString::number(tlsPort));
    else if (index != tls && *previous == tls && port->text() == QString::number(tlsPort))
      port->setText(QString::number(plainPort));
    *previous = index;
  });
  return combo;
}

// Every load goes through here, so the generation rises once per load or new profile, and a fetch
// started before it sees another number.
void ProfileEditor::reset() {
  ++generation_;
  JvValidateEdit_ProfileID->setText(QStringLiteral("-1"));
  JvValidateEdit_ProfileID->setEnabled(false);
  Edit_ProfileName->clear();
  JvValidateEdit_CheckInterval->setText(QStringLiteral("1"));
  CheckBox_ProfileActif->setChecked(false);
  Edit_IMAPHost->clear();
  Edit_IMAPLogin->clear();
  Edit_IMAPPassword->clear();
  ComboBox_IMAPFolder->clear();
  ComboBox_IMAPFolder->setEnabled(false);
  Edit_POPServer->clear();
  JvValidateEdit_POPTimeout->setText(QStringLiteral("60"));
  Edit_POPLogin->clear();
  Edit_POPPassword->clear();
  CheckBox_POPLeaveMailOnServer->setChecked(true);
  CheckBox_POPGetOnlyNew->setChecked(true);
  RetranslateItems();
  // A new profile starts with TLS from the first byte on its own ports (RFC 8314): a
  // password never travels in plain text unless the user chooses so.
  for (QComboBox* c : {ComboBox_IMAPSecurity, ComboBox_POPSecurity}) c->setCurrentIndex(int(Security::Tls));
  // Ports after the choices: if the combo already stood at TLS no change fired, and setting the
  // ports here gives the same defaults whatever the fields held.
  JvValidateEdit_IMAPPort->setText(QStringLiteral("993"));
  JvValidateEdit_POPPort->setText(QStringLiteral("995"));
  imap4CertSha256_.clear();
  pop3CertSha256_.clear();
  loadedId_ = -1;
  if (host_.header) host_.header->setText(_("New Profile"));
  // The defaults count as unchanged, so an untouched new profile does not report changes.
  markUnchanged();
}

// Every value the user can change plus the two pins, in a fixed order; isModified compares whole
// lists, so only the order between two calls matters. Check boxes give 0 or 1, combos their index,
// and the folder its name as ChosenFolder reads it.
QStringList ProfileEditor::state() const {
  QStringList values;
  for (const QLineEdit* e : {Edit_ProfileName, JvValidateEdit_CheckInterval, Edit_IMAPHost, JvValidateEdit_IMAPPort,
                             Edit_IMAPLogin, Edit_IMAPPassword, Edit_POPServer, JvValidateEdit_POPPort,
                             JvValidateEdit_POPTimeout, Edit_POPLogin, Edit_POPPassword})
    values << e->text();
  for (const QCheckBox* c : {CheckBox_ProfileActif, CheckBox_POPLeaveMailOnServer, CheckBox_POPGetOnlyNew})
    values << QString::number(c->isChecked());
  for (const QComboBox* c : {ComboBox_IMAPSecurity, ComboBox_POPSecurity}) values << QString::number(c->currentIndex());
  values << ChosenFolder(ComboBox_IMAPFolder) << imap4CertSha256_ << pop3CertSha256_;
  return values;
}

void ProfileEditor::markUnchanged() { savedState_ = state(); }

bool ProfileEditor::isModified() const { return state() != savedState_; }

// Reloads the profile last loaded; loadedId_ is -1 for a new one, which only resets. If the stored
// row can no longer be read, the editor falls back to a new profile.
void ProfileEditor::discardChanges() {
  if (!LoadProfileEditor(loadedId_)) LoadProfileEditor(-1);
}

// Every load starts from reset, so a failure before the row is found leaves the new-profile
// defaults; -1 asks for exactly those.
bool ProfileEditor::LoadProfileEditor(qint32 profileId) {
  reset();
  if (profileId == -1) return true;
  if (!dm_) return false;
  try {
    fb::FbReadOnlyQuery& q = dm_->ZReadOnlyQuery_main;
    // The query has to be open already; locate moves it to the row of this id and gives false when
    // there is none.
    if (!q.isOpen() || !q.locate(QStringLiteral("ACCOUNTID"), profileId)) return false;
    // Passwords are stored encrypted with the pass phrase from the secrets and are decrypted below
    // into the password fields.
    const QByteArray phrase = dm_->secrets().passwordPassPhrase;
    auto text = [&](const char* column) { return fromDbText(q.asBytes(QLatin1String(column))); };
    auto num = [&](const char* column) { return QString::number(q.asInt(QLatin1String(column))); };
    // The choices before the ports: the stored ports then stand, whatever a choice did.
    ComboBox_IMAPSecurity->setCurrentIndex(int(SecurityFromStored(qint32(q.asInt(QStringLiteral("IMAP4SECURITY"))))));
    ComboBox_POPSecurity->setCurrentIndex(int(SecurityFromStored(qint32(q.asInt(QStringLiteral("POP3SECURITY"))))));
    JvValidateEdit_ProfileID->setText(num("ACCOUNTID"));
    Edit_ProfileName->setText(text("ACCOUNTNAME"));
    JvValidateEdit_CheckInterval->setText(num("ACCOUNTCHECKINTERVAL"));
    CheckBox_ProfileActif->setChecked(q.asInt(QStringLiteral("ACCOUNTACTIVE")) == 1);
    Edit_IMAPHost->setText(text("IMAP4HOST"));
    JvValidateEdit_IMAPPort->setText(num("IMAP4PORT"));
    Edit_IMAPLogin->setText(text("IMAP4LOGIN"));
    Edit_IMAPPassword->setText(QString::fromUtf8(DecryptPassword(q.asBytes(QStringLiteral("IMAP4PWD")), phrase)));
    // The stored folder becomes the only item; the full list comes only from the server.
    SetSingleFolder(ComboBox_IMAPFolder, text("IMAP4DESTFOLDER"));
    Edit_POPServer->setText(text("POP3HOST"));
    JvValidateEdit_POPPort->setText(num("POP3PORT"));
    JvValidateEdit_POPTimeout->setText(num("POP3TIMEOUT"));
    Edit_POPLogin->setText(text("POP3LOGIN"));
    Edit_POPPassword->setText(QString::fromUtf8(DecryptPassword(q.asBytes(QStringLiteral("POP3PWD")), phrase)));
    CheckBox_POPLeaveMailOnServer->setChecked(q.asInt(QStringLiteral("POP3LEAVEMAILONSERVER")) == 1);
    CheckBox_POPGetOnlyNew->setChecked(q.asInt(QStringLiteral("POP3GETONLYNEW")) == 1);
    imap4CertSha256_ = text("IMAP4CERTSHA256");
    pop3CertSha256_ = text("POP3CERTSHA256");
    loadedId_ = profileId;
    // Shows the loaded name in the header, as typing it would.
    Edit_ProfileNameKeyUp();
    // The snapshot is taken after every field is set, so a freshly loaded profile reports no
    // changes.
    markUnchanged();
    return true;
  } catch (const fb::DbError&) {
    return false;
  }
}

void ProfileEditor::Edit_ProfileNameKeyUp() {
  if (host_.header) host_.header->setText(_("Profile : %s").replace(QLatin1String("%s"), Edit_ProfileName->text()));
}

// Every event is passed on; only a key release in the name field first updates the header.
bool ProfileEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit_ProfileName && event->type() == QEvent::KeyRelease) Edit_ProfileNameKeyUp();
  return QObject::eventFilter(watched, event);
}

// False when there is no list or the selected id is not a number; *id is then 0.
bool ProfileEditor::selectedId(qint32* id) const {
  bool ok = false;
  *id = list_ ? list_->SelectedProfileId().toInt(&ok) : 0;
  return ok;
}

void ProfileEditor::Action_ProfileAddExecute() {
  LoadProfileEditor(-1);
  if (host_.ShowEditor) host_.ShowEditor();
}

void ProfileEditor::Action_ProfileEditExecute() {
  // An empty list has nothing to edit, and no box is shown.
  if (!list_ || list_->RowCount() < 1) return;
  qint32 id = 0;
  if (selectedId(&id) && LoadProfileEditor(id)) {
    if (host_.ShowEditor) host_.ShowEditor();
    return;
  }
  ui::ShowErrorBox(host_.owner, _("Error loading profile"), _("Error"));
}

void ProfileEditor::Action_ProfileDeleteExecute() {
  if (!list_ || list_->RowCount() < 1) return;
  qint32 id = 0;
  // One box for whichever step fails; the task set is refreshed either way.
  if (!selectedId(&id) || !dm_ || !dm_->DeleteProfile(id))
    ui::ShowErrorBox(host_.owner, _("Error deleting profile"), _("Error"));
  if (host_.RefreshTaskSet) host_.RefreshTaskSet();
}

Profile ProfileEditor::valuesFromControls() const {
  // Without a data module the secrets are loaded directly, so the passwords are still encrypted
  // with a pass phrase.
  const QByteArray phrase = dm_ ? dm_->secrets().passwordPassPhrase : LoadStoreSecrets().passwordPassPhrase;
  Profile p;
  bool ok = false;
  p.accountId = JvValidateEdit_ProfileID->text().toInt(&ok);
  // An ID field that does not parse, such as empty text, means a new profile, -1.
  if (!ok) p.accountId = -1;
  p.accountName = Edit_ProfileName->text();
  p.accountActive = CheckBox_ProfileActif->isChecked() ? 1 : 0;
  p.accountCheckInterval = number(JvValidateEdit_CheckInterval);
  p.accountDeleted = 0;
  p.imap4Host = Edit_IMAPHost->text();
  p.imap4Port = number(JvValidateEdit_IMAPPort);
  p.imap4Login = Edit_IMAPLogin->text();
  p.imap4Pwd = EncryptPassword(Edit_IMAPPassword->text().toUtf8(), phrase);
  p.imap4DestFolder = ChosenFolder(ComboBox_IMAPFolder);
  p.pop3Host = Edit_POPServer->text();
  p.pop3Port = number(JvValidateEdit_POPPort);
  p.pop3Login = Edit_POPLogin->text();
  p.pop3Pwd = EncryptPassword(Edit_POPPassword->text().toUtf8(), phrase);
  p.pop3Timeout = number(JvValidateEdit_POPTimeout);
  p.pop3LeaveMailOnServer = CheckBox_POPLeaveMailOnServer->isChecked() ? 1 : 0;
  p.pop3GetOnlyNew = CheckBox_POPGetOnlyNew->isChecked() ? 1 : 0;
  // Security is stored as the combo index, which LoadProfileEditor reads back through
  // SecurityFromStored.
  p.imap4Security = ComboBox_IMAPSecurity->currentIndex();
  p.pop3Security = ComboBox_POPSecurity->currentIndex();
  p.imap4CertSha256 = imap4CertSha256_;
  p.pop3CertSha256 = pop3CertSha256_;
  return p;
}

// The label's text as the page shows it, found by object name; empty when the page has no such
// label.
QString ProfileEditor::caption(const char* labelName) const {
  const auto* l = page_->findChild<QLabel*>(QLatin1String(labelName));
  return l ? l->text() : QString();
}

// Shows the error, puts focus on the field to correct and returns false, so each check can end
// with it.
bool ProfileEditor::refuse(QWidget* field, const QString& text) {
  ui::ShowErrorBox(host_.owner, text, _("Error"));
  field->setFocus();
  return false;
}

bool ProfileEditor::checkFilled(QLineEdit* field, const char* labelName) {
  if (!blank(field->text())) return true;
  return refuse(field, FormatText(_("\"%s\" is empty.\nThe profile cannot work without it."), {caption(labelName)}));
}

// Accepts 1 to 65535 only: empty text fails toInt, and 0 or 70000 fail the range, all with the
// same box.
bool ProfileEditor::checkPort(QLineEdit* field, const char* labelName) {
  bool ok = false;
  const int port = field->text().toInt(&ok);
  if (ok && port >= 1 && port <= 65535) return true;
  return refuse(field, FormatText(_("\"%s\" must be a number from 1 to 65535."), {caption(labelName)}));
}

// The checks stop at the first failing field, so the user sees one box and the cursor lands there.
bool ProfileEditor::checkImap4Server() {
  return checkFilled(Edit_IMAPHost, "Label_IMAPHost") && checkPort(JvValidateEdit_IMAPPort, "Label_IMAPPort") &&
         checkFilled(Edit_IMAPLogin, "Label_IMAPLogin");
}

bool ProfileEditor::checkPop3Server() {
  return checkFilled(Edit_POPServer, "Label_POPServer") && checkPort(JvValidateEdit_POPPort, "Label_POPPort") &&
         checkFilled(Edit_POPLogin, "Label_POPLogin");
}

bool ProfileEditor::checkFields() {
  if (!checkImap4Server()) return false;
  if (ChosenFolder(ComboBox_IMAPFolder).isEmpty()) {
    // The choice is filled from the server: the way to a folder is Synchronize Folders.
    QWidget* sync = page_->findChild<QWidget*>(QStringLiteral("SpeedButton_UpdateIMAPFolderList"));
    return refuse(sync ? sync : ComboBox_IMAPFolder,
                  FormatText(_("\"%s\" is empty.\nSynchronize Folders lists the folders of the IMAP4 server."),
                             {caption("Label_IMAPFolder")}));
  }
  return checkPop3Server();
}

// The checks come first and can stop the save; only then the question about deleting mail, where
// No turns leaving mail on again before the values are read, so the saved profile keeps the mail
// on the server.
bool ProfileEditor::save() {
  if (!checkFields()) return false;
  if (!CheckBox_POPLeaveMailOnServer->isChecked()) {
    const bool deleteMail = ui::AskYesNo(
        host_.owner,
        _("You decided not to leave mail on the server.\nBe reminded that this is a beta version and that\nloss of "
          "data is possible.\nAre you shure you want to delete mail after transfer ?"),
        _("Warning"), ui::BoxKind::Warning);
    if (!deleteMail) CheckBox_POPLeaveMailOnServer->setChecked(true);
  }
  const Profile p = valuesFromControls();
  if (!dm_ || !dm_->SaveProfile(p)) {
    // What was typed stays in the editor, to be saved again.
    ui::ShowErrorBox(host_.owner, _("Error saving Profile"), _("Error"));
    return false;
  }
  // Only a successful save becomes the new unchanged state.
  markUnchanged();
  // An accountId of -1 is a new row, so the list is told to expect a new profile.
  if (list_ && p.accountId == -1) list_->ExpectNewProfile();
  if (host_.RefreshTaskSet) host_.RefreshTaskSet();
  return true;
}

void ProfileEditor::Action_ProfileUpdatePostExecute() {
  // The list comes back only after a successful save; on failure the editor stays open with what
  // was typed.
  if (save() && host_.ShowProfileList) host_.ShowProfileList();
}

void ProfileEditor::Action_ProfileUpdateCancelExecute() {
  // Cancel throws the changes away by its meaning: nothing to ask.
  discardChanges();
  if (host_.ShowProfileList) host_.ShowProfileList();
}

}  // namespace brivelo
