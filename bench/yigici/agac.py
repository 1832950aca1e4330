class Duyun:
    def __init__(self, d, valideyn):
        self.d = d
        self.valideyn = valideyn
        self.usaqlar = []
def agac_cemi(n):
    def qur(d, valideyn):
        x = Duyun(d, valideyn)
        if d < n:
            x.usaqlar.append(qur(d + 1, x))
            x.usaqlar.append(qur(d + 1, x))
        return x
    def cem(x):
        c = x.d
        for u in x.usaqlar:
            c += cem(u)
        return c
    return cem(qur(0, None))
t = 0
for i in range(3000):
    t += agac_cemi(8)
print(t)
