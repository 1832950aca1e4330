-- siralama: a million short texts sorted by the alphabet, then a million
-- pairs sorted by their texts (equal texts by input position, as a stable
-- sort leaves them).

local function main()
    local words = {"alma", "armud", "gilas", "heyva", "limon", "nar", "banan", "erik", "tut", "yemis"}
    local n = 1000000
    local xs = {}
    local pairs = {}
    local x = 12345
    for i = 0, n - 1 do
        x = (x * 1103515245 + 12345) % 2147483648
        local s = words[x % 10 + 1] .. "-" .. tostring(x % 1000003)
        xs[i + 1] = s
        pairs[i + 1] = {s, i}
    end
    local ys = {}
    for i = 1, n do ys[i] = xs[i] end
    table.sort(ys)
    table.sort(pairs, function(a, b)
        if a[1] ~= b[1] then return a[1] < b[1] end
        return a[2] < b[2]
    end)
    local check = 0
    for i = 0, n // 997 do
        check = (check * 31 + pairs[i * 997 + 1][2]) % 1000000007
    end
    print(ys[1] .. " " .. ys[n] .. " " .. ys[500001])
    print(pairs[1][1] .. " " .. pairs[n][1] .. " " .. pairs[500001][2] .. " " .. check)
end

main()
