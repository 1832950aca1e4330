-- sert: escape-time loops whose condition joins comparisons, with
-- declarations in the loop body: the Mandelbrot set (`and`: the limit and
-- the escape test in the loop head) and a Julia set (`or`: every point
-- takes at least two turns), each printed as a character per point, then
-- the totals of the turns.

local function main()
    local width = 120
    local height = 48
    local limit = 3000
    local marks = " .:-=+*#%@"
    local total = 0
    for row = 0, height - 1 do
        local ci = 1.2 - row * 2.4 / (height - 1)
        local line = ""
        for col = 0, width - 1 do
            local cr = -2.1 + col * 3.0 / (width - 1)
            local zr = 0.0
            local zi = 0.0
            local k = 0
            while k < limit and zr * zr + zi * zi <= 4.0 do
                local zr2 = zr * zr
                local zi2 = zi * zi
                local next_zr = zr2 - zi2 + cr
                zi = 2.0 * zr * zi + ci
                zr = next_zr
                k = k + 1
            end
            total = total + k
            local m = k % 10 + 1
            line = line .. string.sub(marks, m, m)
        end
        print(line)
    end
    print(string.format("mandelbrot = %d", total))
    local jr = -0.123
    local ji = 0.745
    total = 0
    for row = 0, height - 1 do
        local line = ""
        for col = 0, width - 1 do
            local zr = -1.6 + col * 3.2 / (width - 1)
            local zi = 1.0 - row * 2.0 / (height - 1)
            local k = 0
            while k < 2 or (k < limit and zr * zr + zi * zi <= 4.0) do
                local zr2 = zr * zr
                local zi2 = zi * zi
                local next_zr = zr2 - zi2 + jr
                zi = 2.0 * zr * zi + ji
                zr = next_zr
                k = k + 1
            end
            total = total + k
            local m = k % 10 + 1
            line = line .. string.sub(marks, m, m)
        end
        print(line)
    end
    print(string.format("julia = %d", total))
end

main()
