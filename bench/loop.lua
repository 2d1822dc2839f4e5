-- Integer loop benchmark: the same work as bench/loop.asm.
-- lua5.4 loop.lua [ITERATIONS]; the exit status is s % 241.
local n = tonumber(arg[1]) or 100000000
local s = 0
for i = 0, n - 1 do
    s = s + i % 7
end
os.exit(s % 241)
