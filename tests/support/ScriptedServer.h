// A scripted peer for the faults a real server will not produce on demand: it accepts
// one connection and plays its script, "S:" lines sent, "C:" lines read from the client,
// "L" a literal read (its size from the client's last line), "X" a dropped connection,
// "W" silence until the client goes, "D" the client's bytes sent ahead of the last line
// dropped (a server that reads one command at a time), "P" a trickle of one byte every
// 100 ms until the client goes, "T" TLS started (server side, with the certificate it
// was given). It records every line the client wrote.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QStringList>

#include <atomic>
#include <thread>

namespace brivelo::test {

class ScriptedServer {
 public:
  explicit ScriptedServer(QStringList script);
  // With a certificate and key (PEM files) for its "T" steps.
  ScriptedServer(QStringList script, const QString& certFile, const QString& keyFile);
  ~ScriptedServer();

  quint16 port() const { return port_; }
  // What the client wrote, line by line without line breaks ("<literal n bytes>" for one).
  QStringList clientLines() const;
  // Waits (bounded) until the script has been played or the client went away.
  bool waitFinished(int ms = 20000) const;
  bool accepted() const { return accepted_; }

 private:
  void serve();

  void begin();

  QStringList script_;
  QString certFile_;
  QString keyFile_;
  quint16 port_ = 0;
  std::thread thread_;
  mutable QMutex lock_;
  QStringList lines_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ready_{false};
  std::atomic<bool> accepted_{false};
};

}  // namespace brivelo::test
