; SPDX-License-Identifier: MIT
; A DOS program that holds USER.BBS as a board does while a caller is on:
; it opens the file for reading and writing, asks for a lock on record 1
; (bytes 180 to 359), says so in CONTROL.FLG, and keeps the file open until
; the test makes CONTROL.FLG longer, or about 30 seconds have passed.
;
; CONTROL.FLG comes from the test as two bytes, "W-".  The program writes
; its second byte: K when DOS granted the lock, F when it refused it.  The
; emulator caches the folder's listing, so a file the test makes later may
; never be seen; the length of a file that is open is asked of the host at
; every seek to its end.
;
;   nasm -f bin -o HOLD.COM hold.asm
        org     100h

TICKS_TO_WAIT   equ     546             ; about 30 s at 18.2 ticks a second

start:
        mov     ax, 3D02h               ; open for reading and writing
        mov     dx, user_bbs
        int     21h
        jc      failed
        mov     [user_file], ax

        mov     ax, 5C00h               ; lock a region
        mov     bx, [user_file]
        xor     cx, cx                  ; offset 180
        mov     dx, 180
        xor     si, si                  ; length 180
        mov     di, 180
        int     21h
        mov     byte [answer], 'K'
        jnc     .say_holding
        mov     byte [answer], 'F'

.say_holding:
        mov     ax, 3D02h
        mov     dx, control
        int     21h
        jc      failed
        mov     [control_file], ax
        mov     ax, 4200h               ; to offset 1
        mov     bx, [control_file]
        xor     cx, cx
        mov     dx, 1
        int     21h
        mov     ah, 40h                 ; write the answer there
        mov     bx, [control_file]
        mov     cx, 1
        mov     dx, answer
        int     21h

        xor     ah, ah                  ; BIOS ticks since midnight
        int     1Ah
        mov     [started], dx
.wait:
        mov     ax, 4202h               ; to the end: DX:AX is the length
        mov     bx, [control_file]
        xor     cx, cx
        xor     dx, dx
        int     21h
        cmp     ax, 2
        ja      .let_go
        xor     ah, ah
        int     1Ah
        sub     dx, [started]
        cmp     dx, TICKS_TO_WAIT
        jb      .wait

.let_go:
        mov     ah, 3Eh
        mov     bx, [control_file]
        int     21h
        mov     ah, 3Eh
        mov     bx, [user_file]
        int     21h
        mov     ax, 4C00h
        int     21h

failed:
        mov     ax, 4C01h
        int     21h

user_bbs        db      'USER.BBS', 0
control         db      'CONTROL.FLG', 0
user_file       dw      0
control_file    dw      0
started         dw      0
answer          db      '?'
