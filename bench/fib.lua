-- Recursive call benchmark: the same work as bench/fib.asm.
-- lua5.4 fib.lua [N]; the exit status is fib(N) % 241.
local n = tonumber(arg[1]) or 35

local function fib(k)
    if k < 2 then return k end
    return fib(k - 1) + fib(k - 2)
end

os.exit(fib(n) % 241)
