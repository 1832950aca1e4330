local function agac_cemi(n)
    local function qur(d, valideyn)
        local x = {d = d, valideyn = valideyn, usaqlar = {}}
        if d < n then
            local u = x.usaqlar
            u[#u + 1] = qur(d + 1, x)
            u[#u + 1] = qur(d + 1, x)
        end
        return x
    end
    local function cem(x)
        local c = x.d
        for _, u in ipairs(x.usaqlar) do
            c = c + cem(u)
        end
        return c
    end
    return cem(qur(0, nil))
end
local t = 0
for i = 0, 2999 do
    t = t + agac_cemi(8)
end
print(t)
