local canli = {}
for i = 0, 999999 do
    canli[#canli + 1] = {v = i, q = false}
    local a = {v = i, q = false}
    a.q = a
end
print(#canli)
