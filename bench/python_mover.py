#!/usr/bin/env python3
"""The plain baseline: Python's poplib and imaplib, UIDL, RETR, APPEND and DELE per message.

Usage: python_mover.py HOST POP3PORT POP3USER POP3PASS IMAPPORT IMAPUSER IMAPPASS FOLDER
Prints the count moved and the process's peak resident memory in KiB.
"""
import imaplib
import poplib
import sys

host, pport, puser, ppass, iport, iuser, ipass, folder = sys.argv[1:9]
poplib._MAXLINE = 1 << 20  # the default (2048) refuses long lines
pop = poplib.POP3(host, int(pport))
pop.user(puser)
pop.pass_(ppass)
imap = imaplib.IMAP4(host, int(iport))
imap.login(iuser, ipass)
mailbox = '"' + folder.replace('\\', '\\\\').replace('"', '\\"') + '"'
imap.select(mailbox)
count = pop.stat()[0]
for n in range(1, count + 1):
    pop.uidl(n)
    _, lines, _ = pop.retr(n)
    message = b"\r\n".join(lines) + b"\r\n"
    typ, _ = imap.append(mailbox, None, None, message)
    if typ != "OK":
        sys.exit("APPEND failed")
    pop.dele(n)
pop.quit()
imap.logout()
with open("/proc/self/status") as status:
    peak = next(line.split()[1] for line in status if line.startswith("VmHWM:"))
print(count, peak)
