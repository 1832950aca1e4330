local bas = nil
for i = 0, 899 do
    bas = {d = i, n = bas}
end
local function gez(x)
    local function komekci()
        return x.d
    end
    if x.n == nil then
        return komekci()
    end
    return komekci() + gez(x.n)
end
local t = 0
for i = 0, 1999 do
    t = t + gez(bas)
end
print(t)
