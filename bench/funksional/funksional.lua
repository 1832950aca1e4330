-- funksional: higher-order code. Functions that return closures over
-- changing state, a counter closure, composition, lambdas called in a
-- loop, and a list of 1.5 million integers mapped, filtered and folded
-- with callbacks.

local function make_counter()
    local n = 0
    return function()
        n = n + 1
        return n
    end
end

-- An accumulator: each call changes the state its closure captured.
local function make_accumulator(modulus)
    local total = 0
    return function(x)
        total = (total * 31 + x) % modulus
        return total
    end
end

local function make_adder(k)
    return function(x) return x + k end
end

local function compose(f, g)
    return function(x) return f(g(x)) end
end

local function map(xs, f)
    local out = {}
    for i = 1, #xs do
        out[i] = f(xs[i])
    end
    return out
end

local function filter(xs, f)
    local out = {}
    local n = 0
    for i = 1, #xs do
        local x = xs[i]
        if f(x) then
            n = n + 1
            out[n] = x
        end
    end
    return out
end

local function fold(xs, acc, f)
    for i = 1, #xs do
        acc = f(acc, xs[i])
    end
    return acc
end

local function main()
    local count = make_counter()
    local acc = make_accumulator(1000003)
    local adders = {}
    for k = 0, 7 do
        adders[#adders + 1] = make_adder(k * 5)
    end
    local h = compose(make_adder(7), function(x) return x * 3 % 1009 end)
    local square = function(x) return x * x % 10007 end
    local last = 0
    local i = 0
    while i < 600000 do
        last = acc(h(i) + square(i) + adders[i % 8 + 1](i % 97))
        count()
        i = i + 1
    end
    print(string.format("closures = %d %d", last, count()))

    local n = 1500000
    local xs = {}
    for k = 0, n - 1 do
        xs[k + 1] = k
    end
    local ys = map(xs, function(x) return x * 3 % 101 end)
    local zs = filter(ys, function(x) return x % 2 == 0 end)
    local total = fold(zs, 0, function(a, x) return a + x end)
    local trace = fold(xs, 0, function(a, x) return (a * 7 + x) % 1000003 end)
    print(string.format("map = %d %d", #ys, ys[n]))
    print(string.format("filter = %d fold = %d %d", #zs, total, trace))
end

main()
