; Plays "beep.pcm" in a loop and, two frames later, ends with status 6 plus
; is_playing_sound of its channel (7 while the sound still plays).
.string name, 16, "beep.pcm"
.global ch
main:
    TYPE 1
    PARAMS 0
    PUSH ch
    PUSH name
    PUSH 1
    CALLF load_pcm
    PUSH 256
    PUSH 256
    CALLF sound
    ASSIGNDROP
    FRAME
    FRAME
    PUSHGLOBAL ch
    CALLF is_playing_sound
    PUSH 6
    ADD
    CALLF exit
