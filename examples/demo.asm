; The bundled example: a ship that steers toward the mouse pointer, rocks that
; drift, spin, grow and shrink (every other one translucent), coins that jump
; away when the ship touches them, a score, a frame and a ring drawn with the
; primitives. The ship turns see-through while it touches a rock. The graphics
; come from examples/make_art.py through kemdx-res (scripts/demo.sh builds
; them). It ends by itself after 30 seconds; Alt+X or closing the window ends
; it sooner.
.global score
.global file
.global cursor
.global ring
.global frames_left = 720
.string fname, 16, "demo.fpg"
.string title, 40, "collect the coins"
.locals heading, spin, grow

main:
    TYPE 1
    PARAMS 0
    PUSH restore_type       ; the ring and lines move: restore the whole screen
    ASSIGNK 1
    PUSH file
    PUSH fname
    CALLF load_fpg
    ASSIGNDROP
    PUSH mouse+3            ; the pointer: graphic 4 of the file
    PUSHGLOBAL file
    ASSIGNDROP
    PUSH mouse+4
    PUSH 4
    ASSIGNDROP
    PUSH4 0, 4, 4, 0        ; write(font 0, 4, 4, top left, title)
    PUSH title
    CALLFDROP write
    PUSH4 0, 316, 4, 2      ; write_int(font 0, 316, 4, top right, &score)
    PUSH score
    CALLFDROP write_int
    PUSH4 2, 200, 15, 0     ; draw: a frame round the field
    PUSH4 1, 14, 318, 198
    CALLFDROP draw
    PUSH4 3, 100, 5, 0      ; a faint filled strip at the bottom
    PUSH4 2, 186, 317, 197
    CALLFDROP draw
    PUSH ring               ; the ring round the ship, moved every frame
    PUSH4 4, 120, 9, 0
    PUSH4 0, 0, 0, 0
    CALLF draw
    ASSIGNDROP
    PUSH cursor
    CALLP cursor_p
    ASSIGNDROP
    CALLP ship
    DROP
    PUSH3 40, 60, 20000
    PUSH2 3000, 0
    CALLP rock
    DROP
    PUSH3 250, 40, 160000
    PUSH2 -5000, 4
    CALLP rock
    DROP
    PUSH3 120, 170, 300000
    PUSH2 2000, 1
    CALLP rock
    DROP
    PUSH3 280, 150, 110000
    PUSH2 -1500, 6
    CALLP rock
    DROP
    PUSH2 60, 120
    CALLP coin
    DROP
    PUSH2 230, 90
    CALLP coin
    DROP
    PUSH2 160, 40
    CALLP coin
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

; An invisible process that stands where the mouse is: the ship aims at it.
.process cursor_p, 5
    PARAMS 0
c_loop:
    PUSHLOCALADDR x
    PUSHGLOBAL mouse
    ASSIGNDROP
    PUSHLOCALADDR y
    PUSHGLOBAL mouse+1
    ASSIGNDROP
    FRAME
    JUMP c_loop

.process ship, 2
    PARAMS 0
    PUSHLOCALADDR file
    PUSHGLOBAL file
    ASSIGNDROP
    PUSHLOCALADDR graph
    PUSH 1
    ASSIGNDROP
    PUSHLOCALADDR x
    PUSH 60
    ASSIGNDROP
    PUSHLOCALADDR y
    PUSH 60
    ASSIGNDROP
s_loop:
    PUSHLOCALADDR angle     ; angle = near_angle(angle, get_angle(cursor), 6000)
    PUSHLOCAL angle
    PUSHGLOBAL cursor
    CALLF get_angle
    PUSH 6000
    CALLF near_angle
    ASSIGNDROP
    PUSHGLOBAL cursor       ; fly while the pointer is further than 8 pixels
    CALLF get_dist
    PUSH 8
    GT
    JUMPF s_still
    PUSH 3
    CALLFDROP advance
s_still:
    PUSHLOCALADDR flags     ; see-through while touching a rock
    PUSH 3
    CALLF collision
    PUSH 0
    NE
    PUSH 4
    MUL
    ASSIGNDROP
    PUSHGLOBAL ring         ; move_draw(ring, colour, opacity, box round the ship)
    PUSH2 120, 9
    PUSHLOCAL x
    ADDK -22
    PUSHLOCAL y
    ADDK -22
    PUSHLOCAL x
    ADDK 22
    PUSHLOCAL y
    ADDK 22
    CALLFDROP move_draw
    FRAME
    JUMP s_loop

; rock(x, y, heading, spin, flags): drifts along its heading, wraps round the screen.
.process rock, 3
    PARAMS 5
    TAKEPARAMLOCAL x
    TAKEPARAMLOCAL y
    TAKEPARAMLOCAL heading
    TAKEPARAMLOCAL spin
    TAKEPARAMLOCAL flags
    PUSHLOCALADDR file
    PUSHGLOBAL file
    ASSIGNDROP
    PUSHLOCALADDR graph
    PUSH 2
    ASSIGNDROP
    PUSHLOCALADDR z
    PUSH 10
    ASSIGNDROP
    PUSHLOCALADDR grow
    PUSH 2
    ASSIGNDROP
r_loop:
    PUSHLOCAL heading
    PUSH 2
    CALLFDROP x_advance
    PUSHLOCALADDR angle
    PUSHLOCAL spin
    ADDASSIGN
    DROP
    PUSHLOCALADDR size
    PUSHLOCAL grow
    ADDASSIGN
    DROP
    PUSHLOCAL size
    PUSH 170
    GT
    JUMPF r_small
    PUSHLOCALADDR grow
    PUSH -2
    ASSIGNDROP
r_small:
    PUSHLOCAL size
    PUSH 50
    LT
    JUMPF r_wrap
    PUSHLOCALADDR grow
    PUSH 2
    ASSIGNDROP
r_wrap:
    PUSHLOCAL x
    PUSH 340
    GT
    JUMPF r_w1
    PUSHLOCALADDR x
    PUSH 360
    SUBASSIGN
    DROP
r_w1:
    PUSHLOCAL x
    PUSH -20
    LT
    JUMPF r_w2
    PUSHLOCALADDR x
    PUSH 360
    ADDASSIGN
    DROP
r_w2:
    PUSHLOCAL y
    PUSH 220
    GT
    JUMPF r_w3
    PUSHLOCALADDR y
    PUSH 240
    SUBASSIGN
    DROP
r_w3:
    PUSHLOCAL y
    PUSH -20
    LT
    JUMPF r_next
    PUSHLOCALADDR y
    PUSH 240
    ADDASSIGN
    DROP
r_next:
    FRAME
    JUMP r_loop

; coin(x, y): when the ship touches it, a point, and it jumps elsewhere.
.process coin, 4
    PARAMS 2
    TAKEPARAMLOCAL x
    TAKEPARAMLOCAL y
    PUSHLOCALADDR file
    PUSHGLOBAL file
    ASSIGNDROP
    PUSHLOCALADDR graph
    PUSH 3
    ASSIGNDROP
    PUSHLOCALADDR z
    PUSH 5
    ASSIGNDROP
k_loop:
    PUSH 2
    CALLF collision
    PUSH 0
    NE
    JUMPF k_next
    PUSH score
    PREINC
    DROP
    PUSHLOCALADDR x
    PUSHLOCAL x
    ADDK 137
    PUSH 280
    REM
    ADDK 20
    ASSIGNDROP
    PUSHLOCALADDR y
    PUSHLOCAL y
    ADDK 71
    PUSH 150
    REM
    ADDK 30
    ASSIGNDROP
k_next:
    FRAME
    JUMP k_loop
