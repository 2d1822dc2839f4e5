; The 3D level example: a mode-8 view of examples/level.txt (a tiled hall, a
; low corridor one step up to a wooden room, a courtyard under the sky behind a
; doorway and an iron grate) seen by a walker steered with the arrow keys: UP
; and DOWN walk, LEFT and RIGHT turn. A guard paces the wooden room, an orb
; circles and bobs over the courtyard, barrels and lamp posts stand about, and
; the far end of every room fades into a dusky blue. ESC, Alt+X or closing the
; window ends it. scripts/demo_mode8.sh builds the level, the textures and the
; program.
.global file
.global walker_id
.string fpg_name, 16, "level.fpg"
.string wld_name, 16, "level.wld"
.string help, 60, "arrows: walk and turn   ESC: quit"

main:
    TYPE 1
    PARAMS 0
    PUSH file
    PUSH fpg_name
    CALLF load_fpg
    ASSIGNDROP
    PUSH wld_name
    PUSHGLOBAL file
    CALLFDROP load_wld
    PUSH3 20, 24, 40        ; far things fade toward a dusky blue...
    CALLFDROP set_env_color
    PUSH2 256, 1024         ; ...from 256 units away, fully at 1280
    CALLFDROP set_fog
    PUSH walker_id
    CALLP walker
    ASSIGNDROP
    PUSHGLOBAL walker_id    ; window 0 fills screen region 0 (the whole screen)
    PUSH2 0, 0
    CALLFDROP start_mode8
    PUSH m8+2               ; the eye 48 units over the walker's feet
    PUSH 48
    ASSIGNDROP
    PUSH4 0, 160, 3, 1      ; write(font 0, 160, 3, top centre, help)
    PUSH help
    CALLFDROP write
    CALLP guard
    DROP
    CALLP orb
    DROP
    ; thing(x, y, floor height, graphic, height): program y = 30208 - level y
    PUSH4 48, 30160, 0, 21  ; barrels in the hall's corners
    PUSH 28
    CALLP thing
    DROP
    PUSH4 464, 29744, 0, 21
    PUSH 28
    CALLP thing
    DROP
    PUSH4 980, 29836, 24, 21 ; and in the wooden room
    PUSH 28
    CALLP thing
    DROP
    PUSH4 1000, 29836, 24, 21
    PUSH 28
    CALLP thing
    DROP
    PUSH4 96, 29248, -16, 23 ; lamp posts in the courtyard
    PUSH 56
    CALLP thing
    DROP
    PUSH4 416, 29248, -16, 23
    PUSH 56
    CALLP thing
    DROP
wait:
    FRAME
    PUSH 1                  ; ESC
    CALLF key
    JUMPF wait
    PUSH 0
    CALLF exit

; The camera: starts at flag 1 looking north toward the courtyard; UP and DOWN
; walk (sliding along walls, climbing the corridor's step), LEFT and RIGHT turn.
.process walker, 2
    PARAMS 0
    PUSHLOCALADDR coord_type
    PUSH 3
    ASSIGNDROP
    PUSHLOCALADDR height
    PUSH 64
    ASSIGNDROP
    PUSHLOCALADDR radius
    PUSH 16
    ASSIGNDROP
    PUSHLOCALADDR angle
    PUSH 60000
    ASSIGNDROP
    PUSH 1
    CALLFDROP go_to_flag
walk:
    FRAME
    PUSH 75                 ; LEFT
    CALLF key
    JUMPF no_left
    PUSHLOCALADDR angle
    PUSH 4000
    ADDASSIGN
    DROP
no_left:
    PUSH 77                 ; RIGHT
    CALLF key
    JUMPF no_right
    PUSHLOCALADDR angle
    PUSH 4000
    SUBASSIGN
    DROP
no_right:
    PUSH 72                 ; UP
    CALLF key
    JUMPF no_up
    PUSH 8
    CALLFDROP advance
no_up:
    PUSH 80                 ; DOWN
    CALLF key
    JUMPF walk
    PUSH -6
    CALLFDROP advance
    JUMP walk

; Paces the wooden room from end to end, turning round at each end.
.process guard, 3
    PARAMS 0
    PUSHLOCALADDR coord_type
    PUSH 3
    ASSIGNDROP
    PUSHLOCALADDR file
    PUSHGLOBAL file
    ASSIGNDROP
    PUSHLOCALADDR graph
    PUSH 20
    ASSIGNDROP
    PUSHLOCALADDR height
    PUSH 48
    ASSIGNDROP
    PUSHLOCALADDR radius
    PUSH 12
    ASSIGNDROP
    PUSHLOCALADDR z
    PUSH 24
    ASSIGNDROP
    PUSHLOCALADDR angle
    PUSH 180000
    ASSIGNDROP
    PUSH 2
    CALLFDROP go_to_flag
pace:
    FRAME
    PUSH 3
    CALLFDROP advance
    PUSHLOCAL x             ; past the west end: face east
    PUSH 680
    LT
    JUMPF not_west
    PUSHLOCALADDR angle
    PUSH 0
    ASSIGNDROP
not_west:
    PUSHLOCAL x             ; past the east end: face west
    PUSH 990
    GT
    JUMPF pace
    PUSHLOCALADDR angle
    PUSH 180000
    ASSIGNDROP
    JUMP pace

; Circles over the courtyard, rising and sinking.
.process orb, 4
    PARAMS 0
    PUSHLOCALADDR coord_type
    PUSH 3
    ASSIGNDROP
    PUSHLOCALADDR file
    PUSHGLOBAL file
    ASSIGNDROP
    PUSHLOCALADDR graph
    PUSH 22
    ASSIGNDROP
    PUSHLOCALADDR height
    PUSH 16
    ASSIGNDROP
    PUSHLOCALADDR radius
    PUSH 8
    ASSIGNDROP
    PUSH 3
    CALLFDROP go_to_flag
float:
    FRAME
    PUSHLOCALADDR angle
    PUSH 3000
    ADDASSIGN
    DROP
    PUSH 4
    CALLFDROP advance
    ; z = 56 + 24 sin(angle * 2): twice up and down a round
    PUSHLOCALADDR z
    PUSHLOCAL angle
    PUSH 2
    MUL
    CALLF sin
    PUSH 24
    MUL
    PUSH 1000
    QUOT
    PUSH 56
    ADD
    ASSIGNDROP
    JUMP float

; Something standing still on the floor: a barrel or a lamp post.
.process thing, 5
    PARAMS 5
    TAKEPARAMLOCAL x
    TAKEPARAMLOCAL y
    TAKEPARAMLOCAL z
    TAKEPARAMLOCAL graph
    TAKEPARAMLOCAL height
    PUSHLOCALADDR file
    PUSHGLOBAL file
    ASSIGNDROP
    PUSHLOCALADDR radius
    PUSH 10
    ASSIGNDROP
    PUSHLOCALADDR coord_type
    PUSH 3
    ASSIGNDROP
stand:
    FRAME
    JUMP stand
