-- elave: a text built by a million appends, then measured. Lua's strings
-- cannot grow (`..` in a loop copies the whole text each time, quadratic),
-- so the pieces go to a table that `table.concat` joins: Lua's idiom.

local function main()
    local n = 1000000
    local parts = {}
    for i = 1, n do
        parts[#parts + 1] = "ab"
    end
    local m = table.concat(parts)
    local more = {}
    for i = 1, n do
        more[#more + 1] = "c"
    end
    local k = table.concat(more)
    local _, pairs = m:gsub("ba", "")
    print(#m .. " " .. #k .. " " .. pairs)
end

main()
