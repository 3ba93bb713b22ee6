// The profile editor page: one profile in plain controls, passwords in clear behind a
// mask, enciphered only when saved. New, Edit, Delete, Save and Cancel work through the
// data module; every save or delete is followed by a task set refresh.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace brivelo {

class ProfileList;
class Tfrm_dm;
struct Profile;

// What the editor needs of the main window.
struct ProfileEditorHost {
  QWidget* owner = nullptr;                  // message boxes belong to it
  QLabel* header = nullptr;                  // the page header strip
  std::function<void()> RefreshTaskSet;
  std::function<void()> ShowProfileList;
  std::function<void()> ShowEditor;
};

class ProfileEditor : public QObject {
  Q_OBJECT

 public:
  ProfileEditor(QWidget* page, ProfileEditorHost host, QObject* parent = nullptr);

  void setDataModule(Tfrm_dm* dm) { dm_ = dm; }
  void setProfileList(ProfileList* list) { list_ = list; }

  bool LoadProfileEditor(qint32 profileId);
  void Action_ProfileAddExecute();
  void Action_ProfileEditExecute();
  void Action_ProfileDeleteExecute();
  void Action_ProfileUpdatePostExecute();
  void Action_ProfileUpdateCancelExecute();
  // Checks the fields and saves; false (the editor unchanged, the reason shown and the
  // field in question focused) when the profile cannot work or the store refused it.
  bool save();
  // Whether the values differ from those loaded or last saved.
  bool isModified() const;
  // Back to the values loaded (a new profile: empty again).
  void discardChanges();
  // Each shows the first fault in a box naming the field, focuses it, and says false.
  bool checkFields();
  bool checkImap4Server();  // host, port, login
  bool checkPop3Server();
  // Says on the page what is under way, with a Cancel button calling `onCancel`; the
  // text is a catalogue key, shown in the language of the moment.
  void setBusy(const char* text, std::function<void()> onCancel);
  void clearBusy();
  // One server question at a time: the note and its Cancel serve one.
  bool isBusy() const { return busy_; }
  void Edit_ProfileNameKeyUp();
  // Item texts the window's translator does not know of, in the language of the moment.
  void RetranslateItems();

  // The values standing in the controls, passwords enciphered.
  Profile valuesFromControls() const;

  QWidget* page() const { return page_; }
  // Counts resets: a result asked for one profile is not put into the next one.
  quint64 generation() const { return generation_; }

  QLineEdit* JvValidateEdit_ProfileID = nullptr;
  QLineEdit* Edit_ProfileName = nullptr;
  QLineEdit* JvValidateEdit_CheckInterval = nullptr;
  QCheckBox* CheckBox_ProfileActif = nullptr;
  QLineEdit* Edit_IMAPHost = nullptr;
  QLineEdit* JvValidateEdit_IMAPPort = nullptr;
  QLineEdit* Edit_IMAPLogin = nullptr;
  QLineEdit* Edit_IMAPPassword = nullptr;
  QComboBox* ComboBox_IMAPFolder = nullptr;
  QLineEdit* Edit_POPServer = nullptr;
  QLineEdit* JvValidateEdit_POPPort = nullptr;
  QLineEdit* JvValidateEdit_POPTimeout = nullptr;
  QLineEdit* Edit_POPLogin = nullptr;
  QLineEdit* Edit_POPPassword = nullptr;
  QCheckBox* CheckBox_POPLeaveMailOnServer = nullptr;
  QCheckBox* CheckBox_POPGetOnlyNew = nullptr;
  // None, STARTTLS, SSL/TLS: the stored security values 0, 1, 2.
  QComboBox* ComboBox_IMAPSecurity = nullptr;
  QComboBox* ComboBox_POPSecurity = nullptr;
  QLabel* Label_Busy = nullptr;
  QPushButton* Button_BusyCancel = nullptr;

  // The certificates the user chose to trust (SHA-256), saved with the profile.
  QString imap4CertSha256() const { return imap4CertSha256_; }
  void setImap4CertSha256(const QString& sha256) { imap4CertSha256_ = sha256; }
  QString pop3CertSha256() const { return pop3CertSha256_; }
  void setPop3CertSha256(const QString& sha256) { pop3CertSha256_ = sha256; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build(QWidget* page);
  void reset();
  QComboBox* securityCombo(QWidget* page, const char* name, int left, int top, QLineEdit* port, int plainPort,
                           int tlsPort);
  bool selectedId(qint32* id) const;
  QStringList state() const;
  void markUnchanged();
  QString caption(const char* labelName) const;
  bool refuse(QWidget* field, const QString& text);
  bool checkFilled(QLineEdit* field, const char* labelName);
  bool checkPort(QLineEdit* field, const char* labelName);

  QWidget* page_ = nullptr;
  quint64 generation_ = 0;
  ProfileEditorHost host_;
  Tfrm_dm* dm_ = nullptr;
  ProfileList* list_ = nullptr;
  QString imap4CertSha256_;
  QString pop3CertSha256_;
  qint32 loadedId_ = -1;
  QStringList savedState_;
  bool busy_ = false;
  const char* busyText_ = nullptr;
  std::function<void()> onBusyCancel_;
};

}  // namespace brivelo
