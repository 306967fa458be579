; door.ctl for corvchat: a remote ANSI caller handed over by the BBS,
; described in DOOR.SYS (here in this directory; /P<dir> names another).
BBSTYPE DOORSYS

SYSOPFIRST Kaldo
SYSOPLAST Ventri
BBSNAME The Brannock BBS
STATUS ON

; The FOSSIL back end serves the connection the BBS opened for the door:
; stdin/stdout, or descriptor n with the parameter /H<n>. Without FOSSIL the
; built-in driver opens the port's device itself.
FOSSIL

; The device of COM1 for the built-in driver (default /dev/ttyS0).
;DEVICE1 /dev/ttyUSB0

; The connection carries raw telnet (a BBS that passes the caller's socket).
;TELNET

; Set the port to this speed instead of the one DOOR.SYS reports.
;LOCKBAUD 115200
