; The second example: the top of the screen is a two-plane scroll window (a
; level of hills and platforms over a sky that moves half as fast) following a
; runner; the bottom is a mode-7 view of a race track seen from a driver who
; goes round it, with trees standing on the grass. The graphics come from
; examples/make_scroll_art.py through kemdx-res (scripts/demo_scroll.sh builds
; them). It ends by itself after 30 seconds; Alt+X or closing the window ends
; it sooner.
.global file
.global runner_id
.global driver_id
.global frames_left = 720
.string fname, 16, "scroller.fpg"
.string title, 40, "scroll + mode 7"

main:
    TYPE 1
    PARAMS 0
    PUSH file
    PUSH fname
    CALLF load_fpg
    ASSIGNDROP
    PUSH4 1, 0, 0, 320      ; region 1: the top 120 rows
    PUSH 120
    CALLFDROP define_region
    PUSH4 2, 0, 108, 320    ; region 2: the bottom 92 rows; its first 12, above
    PUSH 92                 ; the horizon, lie behind the scroll window
    CALLFDROP define_region
    PUSH m7                 ; the mode-7 window further back than the scroll window
    PUSH 600
    ASSIGNDROP
    ; start_scroll(window 0, file, level, sky, region 1, the sky repeats sideways)
    PUSH 0
    PUSHGLOBAL file
    PUSH4 1, 2, 1, 4
    CALLFDROP start_scroll
    ; start_mode7(window 0, file, floor, grass outside, region 2, horizon 12)
    PUSH 0
    PUSHGLOBAL file
    PUSH4 4, 5, 2, 12
    CALLFDROP start_mode7
    PUSH4 0, 4, 4, 0        ; write(font 0, 4, 4, top left, title)
    PUSH title
    CALLFDROP write
    PUSH runner_id
    CALLP runner
    ASSIGNDROP
    PUSH scroll+1           ; the scroll window follows the runner
    PUSHGLOBAL runner_id
    ASSIGNDROP
    PUSH driver_id
    CALLP driver
    ASSIGNDROP
    PUSH m7+1               ; the mode-7 camera is the driver
    PUSHGLOBAL driver_id
    ASSIGNDROP
    PUSH m7+3               ; the eye stands 40 pixels behind it, 24 up
    PUSH 40
    ASSIGNDROP
    PUSH m7+2
    PUSH 24
    ASSIGNDROP
    PUSH2 238, 128
    CALLP tree
    DROP
    PUSH2 206, 206
    CALLP tree
    DROP
    PUSH2 128, 238
    CALLP tree
    DROP
    PUSH2 50, 206
    CALLP tree
    DROP
    PUSH2 18, 128
    CALLP tree
    DROP
    PUSH2 50, 50
    CALLP tree
    DROP
    PUSH2 128, 18
    CALLP tree
    DROP
    PUSH2 206, 50
    CALLP tree
    DROP
    PUSH2 128, 128
    CALLP tree
    DROP
wait:
    PUSH frames_left
    PREDEC
    PUSH 0
    GT
    JUMPF done
    FRAME
    JUMP wait
done:
    PUSH 0
    CALLF exit

; Runs right along the level in map coordinates (coord_type 1), bobbing up and
; down, and starts again at the left when it reaches the far end.
.process runner, 2
    PARAMS 0
    PUSHLOCALADDR coord_type
    PUSH 1
    ASSIGNDROP
    PUSHLOCALADDR file
    PUSHGLOBAL file
    ASSIGNDROP
    PUSHLOCALADDR graph
    PUSH 3
    ASSIGNDROP
    PUSHLOCALADDR x
    PUSH 40
    ASSIGNDROP
    PUSHLOCALADDR y
    PUSH 70
    ASSIGNDROP
run:
    FRAME
    PUSHLOCALADDR x
    PUSH 3
    ADDASSIGN
    PUSH 1240
    GT
    JUMPF run_on
    PUSHLOCALADDR x
    PUSH 40
    ASSIGNDROP
run_on:
    ; y = 70 + ((x / 4) mod 16 - 8) the runner hops along
    PUSHLOCALADDR y
    PUSHLOCAL x
    PUSH 4
    QUOT
    PUSH 16
    REM
    PUSH 62
    ADD
    ASSIGNDROP
    JUMP run

; The mode-7 camera: drives round the track, turning a little every frame.
.process driver, 3
    PARAMS 0
    PUSHLOCALADDR x
    PUSH 210
    ASSIGNDROP
    PUSHLOCALADDR y
    PUSH 128
    ASSIGNDROP
    PUSHLOCALADDR angle
    PUSH 90000
    ASSIGNDROP
    PUSHLOCALADDR resolution
    PUSH 16
    ASSIGNDROP
    PUSHLOCALADDR x         ; positions in sixteenths of a pixel: a smooth circle
    PUSH 3360
    ASSIGNDROP
    PUSHLOCALADDR y
    PUSH 2048
    ASSIGNDROP
drive:
    FRAME
    PUSH 48
    CALLFDROP advance
    PUSHLOCALADDR angle
    PUSH 2100
    ADDASSIGN
    DROP
    JUMP drive

; A tree standing on the floor of the mode-7 view (coord_type 2).
.process tree, 4
    PARAMS 2
    TAKEPARAMLOCAL x
    TAKEPARAMLOCAL y
    PUSHLOCALADDR coord_type
    PUSH 2
    ASSIGNDROP
    PUSHLOCALADDR file
    PUSHGLOBAL file
    ASSIGNDROP
    PUSHLOCALADDR graph
    PUSH 6
    ASSIGNDROP
    PUSHLOCALADDR size
    PUSH 200
    ASSIGNDROP
stand:
    FRAME
    JUMP stand
