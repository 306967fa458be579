; door.ctl for corvchat: a local call at this console.
; Lines starting with ";" (or with ";" as their second character) are comments.
; Keys are not case-sensitive; a key given twice: the last one wins.

; The kind of BBS, and so the drop file read at start-up:
;   LOCAL (no drop file), DOORSYS or WC30 (DOOR.SYS), QUICK or RBBS
;   (DORINFO<node>.DEF), PCB12 (PCBOARD.SYS), PCB14 or PCB15 (PCBoard.Sys),
;   CALLINFO (callinfo.bbs), WWIV (chain.txt), PHOENIX (info.bbs),
;   SPITFIRE (SFDOORS.DAT), 2AM (JUMPER.DAT), TRIBBS (TRIBBS.SYS).
BBSTYPE LOCAL

SYSOPFIRST Kaldo
SYSOPLAST Ventri
BBSNAME The Brannock BBS

; Status line on the bottom row of this console (ON or OFF) and its colours.
STATUS ON
STATFORE 7
STATBACK 1

; Most minutes a caller may stay, whatever the drop file says.
MAXTIME 999

; COLOR or MONO for this console.
COLOR
