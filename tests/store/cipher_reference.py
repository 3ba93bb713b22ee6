# Literal reference of the stored-password cipher, rounds and S-boxes included, written
# straight from the algorithm description; it printed the known answers that
# test_password_cipher freezes (the C++ code uses the closed form).
import base64, struct, sys
M32 = 0xffffffff
bits = (18 + 1024) * 32 + 64
def arctan_inv(x, one):
    s = t = one // x; x2 = x*x; n = 1; sign = -1
    while t:
        t //= x2; n += 2; s += sign * (t // n); sign = -sign
    return s
one = 1 << (bits + 32)
pi = 4*(4*arctan_inv(5, one) - arctan_inv(239, one))
frac = (pi - 3*one) >> 32
h = '%0*x' % (bits//4, frac)
words = [int(h[i*8:i*8+8], 16) for i in range(18 + 1024)]
P0 = words[:18]; S0 = [words[18+256*k:18+256*(k+1)] for k in range(4)]
D0 = bytes.fromhex(h[:512])
FILL = 0x3C; SEED1 = 0xA7A7A7A7; SEED2 = (~SEED1) & M32
def M(a,b,c,d):
    d=(d+a)&M32; a=(a+d)&M32; d^=d>>7
    c=(c+d)&M32; d=(d+c)&M32; c^=(c<<13)&M32
    b=(b+c)&M32; c=(c+b)&M32; b^=b>>17
    a=(a+b)&M32; b=(b+a)&M32; a^=(a<<9)&M32
    d=(d+a)&M32; a=(a+d)&M32; d^=d>>3
    c=(c+d)&M32; d=(d+c)&M32; c^=(c<<7)&M32
    b=(b+c)&M32; c=(c+b)&M32; b^=a>>15
    a=(a+b)&M32; b=(b+a)&M32; a^=(a<<11)&M32
    return a,b,c,d
def mix8(s):
    a,b,c,d,e,f,g,h=s
    a^=(b<<11)&M32; d=(d+a)&M32; b=(b+c)&M32
    b^=c>>2; e=(e+b)&M32; c=(c+d)&M32
    c^=(d<<8)&M32; f=(f+c)&M32; d=(d+e)&M32
    d^=e>>16; g=(g+d)&M32; e=(e+f)&M32
    e^=(f<<10)&M32; h=(h+e)&M32; f=(f+g)&M32
    f^=g>>4; a=(a+f)&M32; g=(g+h)&M32
    g^=(h<<8)&M32; b=(b+g)&M32; h=(h+a)&M32
    h^=a>>9; c=(c+h)&M32; a=(a+b)&M32
    return [a,b,c,d,e,f,g,h]
def le(b,i): return struct.unpack_from('<I', b, i)[0]
def digest_encipher(block, key):
    K=[le(key,4*i) for i in range(4)]; SK=[]
    for s in (SEED1, SEED2):
        st=[K[0],s,K[1],s,K[2],s,K[3],s]
        for _ in range(8): st=mix8(st)
        SK+=st
    W=[le(block,4*i) for i in range(4)]
    L0,L1,R0,R1=W
    for r in range(8):
        a,b,c,d=SK[2*r+1],L1,SK[2*r],L0
        a,b,c,d=M(a,b,c,d)
        a,b,c,d=c,d,a,b
        a,b,c,d=M(a,b,c,d)
        T0=c^d^R0; T1=a^b^R1
        R0,R1=L0,L1; L0,L1=T0,T1
    return struct.pack('<4I',R0,R1,L0,L1)
def derive(phrase):
    D=bytearray(D0); A=bytearray([FILL]*16); st={'i':0,'j':0}
    def feed(x):
        D[st['i']]^=x; st['i']=(st['i']+1)%256
        A[st['j']]^=x; st['j']+=1
        if st['j']==8:
            a,b,c,d=[le(A,4*k) for k in range(4)]
            for _ in range(4): a,b,c,d=M(a,b,c,d)
            A[:]=struct.pack('<4I',d,c,b,a); st['j']=0
    for x in phrase: feed(x)
    pad=8-st['j']; feed(1)
    for _ in range(pad-1): feed(0)
    return digest_encipher(bytes(D[:16]), bytes(A))
def F(S,y): return ((((S[0][y>>24]+S[1][(y>>16)&255])&M32)^S[2][(y>>8)&255])+S[3][y&255])&M32
def enc(P,S,blk):
    X0,X1=struct.unpack('<2I',blk); Y0,Y1=X0,X1
    X0^=P[0]
    for m in range(1,16,2):
        X1^=P[m]^F(S,Y0); X0^=P[m+1]^F(S,Y1)
    X1^=P[17]
    return struct.pack('<2I',X0,X1)
def schedule(k):
    P=list(P0); S=[list(s) for s in S0]
    for m in range(18):
        P[m]^=struct.unpack('>I',bytes(k[(4*m+t)%16] for t in range(4)))[0]
    B=bytes(8)
    for m in range(0,18,2):
        B=enc(P,S,B); P[m],P[m+1]=struct.unpack('<2I',B)
    for s in range(4):
        for n in range(0,256,2):
            B=enc(P,S,B); S[s][n],S[s][n+1]=struct.unpack('<2I',B)
    return P,S
def encrypt(pw, phrase):
    P,S=schedule(derive(phrase)); out=b''
    n=len(pw)
    for b in range(n//8): out+=enc(P,S,pw[8*b:8*b+8])
    last=bytearray(8); r=n%8; last[:r]=pw[8*(n//8):]; last[7]=r
    out+=enc(P,S,bytes(last))
    return base64.b64encode(out).decode()
for pw, ph in [(b'',b'Tz4pQw8Nb'),(b'secret',b'Tz4pQw8Nb'),(b'12345678',b'Tz4pQw8Nb'),(b'p\xe4sswort mit L\xe4nge 23',b'Tz4pQw8Nb'),(b'secret',b'another phrase!')]:
    print(encrypt(pw, ph))
