; The media example: a song loops in the background, an animation (intro.flc,
; made by kemdx-flc) plays over and over in the middle of the screen, SPACE
; plays a beep and B plays a raw PCM thump at half speed. The files come from
; examples/make_media.py (scripts/media_demo.sh makes them). It ends by itself
; after 40 seconds; Alt+X or closing the window ends it sooner.
.global beep
.global boom
.global tune
.global space_was
.global b_was
.global frames_left = 960
.string beep_name, 16, "beep.wav"
.string boom_name, 16, "boom.pcm"
.string tune_name, 16, "tune.wav"
.string anim_name, 16, "intro.flc"
.string help, 60, "SPACE: beep   B: thump at half speed"

main:
    TYPE 1
    PARAMS 0
    PUSH beep               ; beep = load_wav("beep.wav", no loop)
    PUSH2 beep_name, 0
    CALLF load_wav
    ASSIGNDROP
    PUSH boom               ; boom = load_pcm("boom.pcm", no loop)
    PUSH2 boom_name, 0
    CALLF load_pcm
    ASSIGNDROP
    PUSH tune               ; tune = load_song("tune.wav", loop); song(tune)
    PUSH2 tune_name, 1
    CALLF load_song
    ASSIGNDROP
    PUSHGLOBAL tune
    CALLFDROP song
    PUSH3 anim_name, 80, 50 ; the 160 x 100 animation in the middle
    CALLFDROP start_fli
    PUSH4 0, 160, 197, 7    ; write(font 0, 160, 197, bottom centre, help)
    PUSH help
    CALLFDROP write
loop:
    CALLF frame_fli         ; the next frame onto the background; 0 at the end
    PUSH 0
    EQ
    JUMPF shown
    CALLFDROP end_fli       ; over: from the start again
    PUSH3 anim_name, 80, 50
    CALLFDROP start_fli
    CALLFDROP frame_fli
shown:
    PUSH 57                 ; SPACE went down: the beep at its own speed
    CALLF key
    PUSHGLOBAL space_was
    GT
    JUMPF no_beep
    PUSHGLOBAL beep
    PUSH2 256, 256
    CALLFDROP sound
no_beep:
    PUSH space_was
    PUSH 57
    CALLF key
    ASSIGNDROP
    PUSH 48                 ; B went down: the thump an octave lower
    CALLF key
    PUSHGLOBAL b_was
    GT
    JUMPF no_boom
    PUSHGLOBAL boom
    PUSH2 511, 128
    CALLFDROP sound
no_boom:
    PUSH b_was
    PUSH 48
    CALLF key
    ASSIGNDROP
    PUSH frames_left
    PREDEC
    PUSH 0
    GT
    JUMPF done
    FRAME
    JUMP loop
done:
    PUSH 0
    CALLF exit
