-- fraktal: the Mandelbrot set as characters, an escape-time loop over
-- floats per point; each row is printed, then the total of the iterations.

local function main()
    local width = 120
    local height = 56
    local limit = 6000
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
            while k < limit do
                local zr2 = zr * zr
                local zi2 = zi * zi
                if zr2 + zi2 > 4.0 then
                    break
                end
                zi = 2.0 * zr * zi + ci
                zr = zr2 - zi2 + cr
                k = k + 1
            end
            total = total + k
            if k == limit then
                line = line .. "@"
            else
                local m = k % 9 + 1
                line = line .. string.sub(marks, m, m)
            end
        end
        print(line)
    end
    print(string.format("total = %d", total))
end

main()
