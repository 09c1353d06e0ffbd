#!/usr/bin/env python3
"""Instructions per source pixel in a row kernel's steady-state loop, read off
the disassembly of a built module (no processor of the target's kind needed).

Usage:
  python3 bench/loop_count.py MODULE [FUNCTION ...] [--pixels N] [--loop K] [-v]

  MODULE    a built module: the Linux Quorvix.rpi of any preset (x86-64,
            i386, aarch64, armhf ELF) or a Windows DLL (PE), e.g.
            build/win32/Quorvix.rpi. A stripped DLL is read with the link
            map that its build writes beside it (Quorvix.rpi.map).
  FUNCTION  a kernel function's name without namespace, e.g.
            ScaleFrame2x_NEON, ScaleRow2x_MMX, ScaleRow2x_Reference.
            Default: every ScaleRow2x_* and ScaleFrame2x_* in the module.
  --pixels N  source pixels per loop iteration, instead of deriving it
  --loop K    take the K-th loop listed with -v instead of the default
  -v          list every loop found in each function

The objdump of the module's architecture is used: objdump (x86 ELF),
aarch64-linux-gnu-objdump, arm-linux-gnueabihf-objdump, i686-w64-mingw32-
objdump or x86_64-w64-mingw32-objdump (PE).

How it counts:
  * The function's code is disassembled; if it holds no loop, the functions it
    calls or jumps to inside the module are read instead (the row walk may be
    a function of its own), except the reference kernel, which the SIMD
    kernels call only for rows narrower than one vector.
  * A loop is a branch back to an address at or before it in the same code.
    The steady-state loop is the innermost loop (one holding no other) with
    the most instructions; -v lists them all.
  * Instructions per iteration: every instruction from the loop's head to its
    backward branch, inclusive. A loop body with branches of its own is
    flagged, since then not every instruction runs on every iteration.
  * Pixels per iteration: the bytes the loop stores to the target (stores
    addressed off the stack pointer are spills and left out), divided by the
    4 bytes each source pixel writes to each target line it draws: two lines
    for a frame function (name ScaleFrame*), whose steady-state loop draws
    two source rows' four lines, one for a row function. So a frame
    function's count is per source pixel of the frame, as a row function's
    is per pixel of its row.
  * Instructions per pixel = instructions per iteration / pixels.
"""

import bisect
import re
import shutil
import struct
import subprocess
import sys


# --- the module: architecture and where its functions lie -----------------

def module_kind(path):
    """('elf' | 'pe', arch) with arch one of x86_64, i386, aarch64, arm."""
    with open(path, 'rb') as f:
        head = f.read(4096)
    if head[:4] == b'\x7fELF':
        endian = '<' if head[5] == 1 else '>'
        machine = struct.unpack_from(endian + 'H', head, 18)[0]
        arch = {3: 'i386', 62: 'x86_64', 183: 'aarch64', 40: 'arm'}.get(machine)
        if arch is None:
            sys.exit(f'{path}: ELF machine {machine} not supported')
        return 'elf', arch
    if head[:2] == b'MZ':
        pe = struct.unpack_from('<I', head, 0x3c)[0]
        with open(path, 'rb') as f:
            f.seek(pe)
            sig = f.read(6)
        if sig[:4] != b'PE\0\0':
            sys.exit(f'{path}: MZ file without a PE header')
        machine = struct.unpack_from('<H', sig, 4)[0]
        arch = {0x14c: 'i386', 0x8664: 'x86_64'}.get(machine)
        if arch is None:
            sys.exit(f'{path}: PE machine {machine:#x} not supported')
        return 'pe', arch
    sys.exit(f'{path}: neither ELF nor PE')


OBJDUMP = {
    ('elf', 'x86_64'): 'objdump',
    ('elf', 'i386'): 'objdump',
    ('elf', 'aarch64'): 'aarch64-linux-gnu-objdump',
    ('elf', 'arm'): 'arm-linux-gnueabihf-objdump',
    ('pe', 'i386'): 'i686-w64-mingw32-objdump',
    ('pe', 'x86_64'): 'x86_64-w64-mingw32-objdump',
}


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def demangle(names):
    """Demangled names through c++filt, in order."""
    if not names:
        return []
    out = subprocess.run(['c++filt'], input='\n'.join(names) + '\n', check=True,
                         capture_output=True, text=True).stdout
    return out.splitlines()


def elf_functions(objdump, path):
    """{demangled name: (start, end)} from the ELF symbol table."""
    table = run([objdump, '-t', '-C', '-w', path])
    functions = {}
    # e.g. "0000000000001900 l     F .text	00000000000002a5 quorvix::ScaleFrame2x_SSE2(...)"
    for m in re.finditer(r'^([0-9a-f]+) [ lgw!]{1,2}[ A-Za-z]* F \S+\s+([0-9a-f]+) +(.*)$',
                         table, re.M):
        start, size, name = int(m.group(1), 16), int(m.group(2), 16), m.group(3)
        name = re.sub(r'^\.hidden ', '', name.strip())
        if size:
            functions[name] = (start, start + size)
    return functions


def map_functions(path):
    """{demangled name: (start, end)} from the GNU ld map beside a stripped DLL:
    each symbol of .text runs to the next one's address."""
    try:
        text = open(path + '.map').read()
    except OSError:
        text = None
    if text is None:
        base = path.rsplit('.', 1)[0]
        try:
            text = open(base + '.map').read()
        except OSError:
            sys.exit(f'{path}: a stripped PE needs its link map ({path}.map); '
                     'the module\'s build writes one (-Wl,-Map)')
    # Symbol lines of the map: "                0x6c401230                _ZN7quorvix..."
    # and the sections' ends, so the last function of a section ends there.
    addresses = set()
    symbols = []
    # (the linker may write the names demangled already)
    for m in re.finditer(r'^ +0x([0-9a-f]+) +([A-Za-z_.$@?][^=\n]*?)\s*$', text, re.M):
        symbols.append((int(m.group(1), 16), m.group(2)))
    for m in re.finditer(r'^ \.text\S*\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)', text, re.M):
        start, size = int(m.group(1), 16), int(m.group(2), 16)
        addresses.add(start)
        addresses.add(start + size)
    addresses.update(a for a, _ in symbols)
    bounds = sorted(addresses)
    names = demangle([n for _, n in symbols])
    functions = {}
    for (start, _), name in zip(symbols, names):
        if start == 0:
            continue
        i = bisect.bisect_right(bounds, start)
        if i < len(bounds):
            functions.setdefault(name, (start, bounds[i]))
    return functions


# --- instructions ---------------------------------------------------------

class Insn:
    def __init__(self, address, mnemonic, operands):
        self.address = address
        self.mnemonic = mnemonic
        self.operands = operands

    def __str__(self):
        return f'{self.address:8x}:  {self.mnemonic} {self.operands}'.rstrip()


def disassemble(objdump, path, start, end):
    out = run([objdump, '-d', '-C', '-w', '--no-show-raw-insn',
               f'--start-address={start:#x}', f'--stop-address={end:#x}', path])
    insns = []
    for line in out.splitlines():
        m = re.match(r'^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$', line)
        if not m:
            continue
        mnemonic, operands = m.group(2), m.group(3)
        if mnemonic.startswith('.') or mnemonic in ('(bad)',):
            continue  # data words in the code (literal pools)
        # x86 prefixes written as words of their own
        if mnemonic in ('rep', 'repz', 'repnz', 'lock', 'data16', 'cs', 'ds', 'notrack', 'bnd') \
                and operands:
            parts = operands.split(None, 1)
            mnemonic, operands = parts[0], parts[1] if len(parts) > 1 else ''
        # comments: x86 "# addr <sym>", AArch64 "// ...", ARM "@ ..." or "; ..."
        operands = re.sub(r'\s+(//|@|;|#(?=\s)).*$', '', operands)
        insns.append(Insn(int(m.group(1), 16), mnemonic, operands.strip()))
    return insns


def direct_target(insn, arch):
    """(kind, address) of a direct branch or call, kind 'call' | 'jump'
    (unconditional) | 'cond'; None for anything else."""
    mn = insn.mnemonic
    ops = re.sub(r'\s+<.*$', '', insn.operands)  # the target's symbolic name
    if arch in ('x86_64', 'i386'):
        if ops.startswith('*'):
            return None
        if mn.startswith('call'):
            kind = 'call'
        elif mn.startswith('jmp'):
            kind = 'jump'
        elif mn.startswith('j') or mn.startswith('loop'):
            kind = 'cond'
        else:
            return None
    elif arch == 'aarch64':
        if mn == 'bl':
            kind = 'call'
        elif mn == 'b':
            kind = 'jump'
        elif mn.startswith('b.') or mn in ('cbz', 'cbnz', 'tbz', 'tbnz'):
            kind = 'cond'
        else:
            return None
    else:  # arm (ARM and Thumb-2)
        base = re.sub(r'\.(n|w)$', '', mn)
        conds = 'eq|ne|cs|cc|hs|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al'
        if base in ('bl', 'blx') or re.fullmatch(r'bl(%s)' % conds, base):
            kind = 'call'
        elif base == 'b':
            kind = 'jump'
        elif re.fullmatch(r'b(%s)' % conds, base) or base in ('cbz', 'cbnz'):
            kind = 'cond'
        else:
            return None
    m = re.search(r'(?:^|[\s,])(?:0x)?([0-9a-f]+)$', ops)
    if not m:
        return None
    return kind, int(m.group(1), 16)


X86_REG_BYTES = {'zmm': 64, 'ymm': 32, 'xmm': 16, 'mm': 8}


def x86_store_bytes(insn):
    """Bytes an x86 (AT&T syntax) instruction stores to memory off a pointer
    other than the stack pointer; 0 when it stores nothing."""
    mn, ops = insn.mnemonic, insn.operands
    if not ops or mn.startswith(('cmp', 'test', 'push', 'pop', 'call', 'j', 'lea', 'prefetch',
                                 'nop', 'bt')):
        return 0
    # The destination is the last operand; a memory one has parentheses (or
    # is an absolute address, which the kernels do not store to).
    parts = re.findall(r'(?:[^,(]|\([^)]*\))+', ops)
    if not parts:
        return 0
    dest = parts[-1].strip()
    if '(' not in dest:
        return 0
    if re.search(r'\(%[er]?sp[,)]', dest):
        return 0
    if len(parts) < 2:
        return 0  # one-operand forms writing memory (inc, neg) are not kernel stores
    source = parts[0].strip()
    m = re.match(r'%(zmm|ymm|xmm|mm)\d+', source)
    if m:
        width = X86_REG_BYTES[m.group(1)]
        # movq/movd/movlps/movhps/pextrw write part of an XMM register
        if mn in ('movq', 'vmovq', 'movlps', 'movhps', 'vmovlps', 'vmovhps', 'movlpd', 'movhpd'):
            return 8
        if mn in ('movd', 'vmovd'):
            return 4
        if mn.startswith(('pextrw', 'vpextrw')):
            return 2
        return width
    m = re.match(r'%([a-z0-9]+)$', source)
    if m:
        reg = m.group(1)
        if re.fullmatch(r'r\d+', reg) or reg.startswith('r'):
            if re.fullmatch(r'r\d+d', reg):
                return 4
            if re.fullmatch(r'r\d+w', reg):
                return 2
            if re.fullmatch(r'r\d+b', reg):
                return 1
            return 8
        if reg.startswith('e'):
            return 4
        if reg.endswith('l') or reg.endswith('h'):
            return 1
        return 2
    if source.startswith('$'):
        return {'b': 1, 'w': 2, 'l': 4, 'q': 8}.get(mn[-1], 0)
    return 0


def aarch64_store_bytes(insn):
    mn, ops = insn.mnemonic, insn.operands
    if not mn.startswith(('st', 'stu')) or mn.startswith(('stadd', 'stset', 'stclr')):
        return 0
    if re.search(r'\[sp[,\]]', ops):
        return 0
    if mn.startswith(('st1', 'st2', 'st3', 'st4')):
        # {v0.8h, v1.8h} or {v0.8h-v3.8h}: registers times their width
        m = re.match(r'\{([^}]*)\}', ops)
        if not m:
            return 0
        regs = m.group(1)
        arr = re.findall(r'v(\d+)\.(\d+)([bhsd])', regs)
        if not arr:
            return 0
        lane = {'b': 1, 'h': 2, 's': 4, 'd': 8}[arr[0][2]]
        count = int(arr[0][1])
        if '-' in regs and len(arr) == 2:
            n = (int(arr[1][0]) - int(arr[0][0])) % 32 + 1
        else:
            n = len(arr)
        if re.search(r'\}\[\d+\]', ops):  # one lane per register
            return n * lane
        return n * count * lane
    reg_bytes = {'q': 16, 'd': 8, 's': 4, 'h': 2, 'b': 1, 'x': 8, 'w': 4}
    m = re.match(r'([qdshbxw])\d+|(xzr|wzr)', ops)
    if not m:
        return 0
    kind = m.group(1) or m.group(2)[0]
    width = reg_bytes[kind]
    if mn in ('strb', 'sturb'):
        width = 1
    elif mn in ('strh', 'sturh'):
        width = 2
    if mn.startswith('stp') or mn.startswith('stnp'):
        width *= 2
    return width


def arm_store_bytes(insn):
    mn, ops = insn.mnemonic, insn.operands
    if re.search(r'\[sp[,\]]', ops) or re.match(r'(push|vpush)', mn):
        return 0
    base = re.sub(r'\.(n|w)$', '', mn)
    m = re.match(r'vst([1-4])\.(8|16|32|64)$', base)
    if m:
        regs = re.match(r'\{([^}]*)\}', ops)
        if not regs:
            return 0
        text = regs.group(1)
        lanes_only = re.search(r'd\d+\[\d*\]', text) is not None
        count = 0
        for item in text.split(','):
            item = item.strip()
            r = re.fullmatch(r'([dq])(\d+)(?:\[\d*\])?(?:-[dq](\d+)(?:\[\d*\])?)?', item)
            if not r:
                continue
            n = int(r.group(3)) - int(r.group(2)) + 1 if r.group(3) else 1
            count += n * (2 if r.group(1) == 'q' else 1)
        if lanes_only:
            return count * int(m.group(2)) // 8
        return count * 8
    if base.startswith('vstr'):
        return 16 if ops.startswith('q') else 8 if ops.startswith('d') else 4
    if base.startswith('vstm'):
        regs = re.search(r'\{([^}]*)\}', ops)
        if not regs or re.match(r'sp', ops):
            return 0
        total = 0
        for item in regs.group(1).split(','):
            r = re.fullmatch(r'\s*([dsq])(\d+)(?:-[dsq](\d+))?\s*', item)
            if r:
                n = int(r.group(3)) - int(r.group(2)) + 1 if r.group(3) else 1
                total += n * {'d': 8, 's': 4, 'q': 16}[r.group(1)]
        return total
    if re.fullmatch(r'strh(eq|ne|..)?', base) or base.startswith('strh'):
        return 2
    if base.startswith('strb'):
        return 1
    if base.startswith('strd'):
        return 8
    if base.startswith('str'):
        return 4
    if base.startswith('stm') and not ops.startswith('sp'):
        regs = re.search(r'\{([^}]*)\}', ops)
        return 4 * len(regs.group(1).split(',')) if regs else 0
    return 0


STORE_BYTES = {'x86_64': x86_store_bytes, 'i386': x86_store_bytes,
               'aarch64': aarch64_store_bytes, 'arm': arm_store_bytes}


# --- loops ------------------------------------------------------------------

def ends_flow(insn, arch):
    """Whether control never falls through to the next instruction (return,
    indirect jump, trap)."""
    mn, ops = insn.mnemonic, insn.operands
    if arch in ('x86_64', 'i386'):
        return mn.startswith(('ret', 'ud2', 'hlt')) or (mn.startswith('jmp') and ops.startswith('*'))
    if arch == 'aarch64':
        return mn in ('ret', 'br', 'brk', 'udf')
    base = re.sub(r'\.(n|w)$', '', mn)
    return (base == 'bx' or base in ('udf', 'bkpt')
            or (base in ('pop', 'ldm', 'ldmia') and 'pc' in ops)
            or (base == 'ldr' and ops.startswith('pc')))


class Loop:
    """A natural loop: its header block and every block that reaches a back
    edge to the header without passing through it."""

    def __init__(self, header, blocks):
        self.header = header
        self.blocks = blocks


def basic_blocks(insns, arch):
    """Blocks as (first, last) instruction indices, and their successors."""
    index = {insn.address: i for i, insn in enumerate(insns)}
    leaders = {0}
    for i, insn in enumerate(insns):
        t = direct_target(insn, arch)
        if t and t[0] != 'call':
            if t[1] in index:
                leaders.add(index[t[1]])
            leaders.add(i + 1)
        elif ends_flow(insn, arch):
            leaders.add(i + 1)
    starts = sorted(l for l in leaders if l < len(insns))
    blocks = [(a, b - 1) for a, b in zip(starts, starts[1:] + [len(insns)])]
    block_of = {first: k for k, (first, _) in enumerate(blocks)}
    succ = []
    for k, (first, last) in enumerate(blocks):
        insn = insns[last]
        out = []
        t = direct_target(insn, arch)
        if t and t[0] != 'call':
            if t[1] in index:
                out.append(block_of[index[t[1]]])
            if t[0] == 'cond' and k + 1 < len(blocks):
                out.append(k + 1)
        elif not ends_flow(insn, arch) and k + 1 < len(blocks):
            out.append(k + 1)
        succ.append(out)
    return blocks, succ


def find_loops(insns, arch):
    blocks, succ = basic_blocks(insns, arch)
    n = len(blocks)
    pred = [[] for _ in range(n)]
    for k, out in enumerate(succ):
        for s in out:
            pred[s].append(k)
    # Dominators, iteratively, over the blocks reachable from the entry.
    reach, stack = {0}, [0]
    while stack:
        for s in succ[stack.pop()]:
            if s not in reach:
                reach.add(s)
                stack.append(s)
    dom = {k: set(reach) for k in reach}
    dom[0] = {0}
    changed = True
    while changed:
        changed = False
        for k in sorted(reach):
            if k == 0:
                continue
            ps = [dom[p] for p in pred[k] if p in reach]
            new = set.intersection(*ps) | {k} if ps else {k}
            if new != dom[k]:
                dom[k], changed = new, True
    loops = {}
    for k in reach:
        for h in succ[k]:
            if h in dom[k]:  # back edge k -> h
                body = loops.setdefault(h, {h})
                stack = [k]
                while stack:
                    b = stack.pop()
                    if b not in body:
                        body.add(b)
                        stack.extend(p for p in pred[b] if p in reach)
    return blocks, succ, [Loop(h, body) for h, body in sorted(loops.items())]


def loop_paths(loop, blocks, succ, insns, store_bytes):
    """(instructions, bytes stored) of the shortest and the longest way once
    round the loop, from its header back to it."""
    size = {k: blocks[k][1] - blocks[k][0] + 1 for k in loop.blocks}
    stored = {k: sum(store_bytes(insns[i]) for i in range(blocks[k][0], blocks[k][1] + 1))
              for k in loop.blocks}
    memo = {}

    def walk(k, seen):
        # best (min, max) of (instructions, bytes) from the start of k back to the header
        if k in memo:
            return memo[k]
        options = []
        for s in succ[k]:
            if s == loop.header:
                options.append(((0, 0), (0, 0)))
            elif s in loop.blocks and s not in seen:
                way = walk(s, seen | {s})
                if way is not None:  # (a way that only leads into a cycle already on this path)
                    options.append(way)
        if not options:
            return None
        lo = min(o[0] for o in options)
        hi = max(o[1] for o in options)
        result = ((lo[0] + size[k], lo[1] + stored[k]), (hi[0] + size[k], hi[1] + stored[k]))
        memo[k] = result
        return result

    return walk(loop.header, {loop.header})


def inner_branches(loop, blocks, succ):
    """Blocks of the loop with two ways on inside the loop."""
    return sum(1 for k in loop.blocks if len([s for s in succ[k] if s in loop.blocks]) > 1)


# --- counting ---------------------------------------------------------------

def find_function(functions, name):
    pattern = re.compile(r'(^|::)' + re.escape(name) + r'(\(|$)')
    hits = [(n, r) for n, r in functions.items() if pattern.search(n)]
    if not hits:
        return None
    hits.sort(key=lambda h: len(h[0]))
    return hits[0]


def function_at(functions, address):
    for name, (start, end) in functions.items():
        if start == address:
            return name, (start, end)
    return None


def count(objdump, path, arch, functions, name, pixels, pick, verbose):
    hit = find_function(functions, name)
    if hit is None:
        print(f'{name}: not in {path}')
        return None
    full, (start, end) = hit
    insns = disassemble(objdump, path, start, end)
    blocks, succ, loops = find_loops(insns, arch)
    where = name
    if not loops:
        # The loop is in a function this one calls or jumps to.
        for insn in insns:
            t = direct_target(insn, arch)
            if not t or t[0] == 'cond' or start <= t[1] < end:
                continue
            callee = function_at(functions, t[1])
            if callee is None or 'ScaleRow2x_Reference' in callee[0]:
                continue
            callee_insns = disassemble(objdump, path, *callee[1])
            found = find_loops(callee_insns, arch)
            if found[2]:
                insns, (blocks, succ, loops) = callee_insns, found
                where = f'{name} -> {callee[0].split("(")[0]}'
                break
    if not loops:
        print(f'{name}: no loop found ({len(insns)} instructions)')
        return None
    store_bytes = STORE_BYTES[arch]
    paths = [loop_paths(l, blocks, succ, insns, store_bytes) for l in loops]
    innermost = [k for k, l in enumerate(loops)
                 if not any(o.header in l.blocks and o is not l for o in loops)]
    chosen = max(innermost, key=lambda k: paths[k][1][0])
    if verbose:
        print(f'{where}: {len(loops)} loop(s)')
        for k, l in enumerate(loops):
            mark = '*' if k == chosen else ' '
            (lo, _), (hi, _) = paths[k]
            print(f'  {mark}{k}: head {insns[blocks[l.header][0]].address:#x}, {len(l.blocks)} '
                  f'block(s), {lo}..{hi} instructions per iteration'
                  f'{" (innermost)" if k in innermost else ""}')
    if pick is not None:
        if not 0 <= pick < len(loops):
            sys.exit(f'--loop {pick}: {where} has loops 0..{len(loops) - 1}')
        chosen = pick
    loop = loops[chosen]
    if verbose:
        for k in sorted(loop.blocks, key=lambda b: blocks[b][0]):
            for i in range(blocks[k][0], blocks[k][1] + 1):
                b = store_bytes(insns[i])
                print(f'      {insns[i]}' + (f'    ; stores {b} bytes' if b else ''))
            print('      --')
    lines = 2 if 'ScaleFrame' in name else 1
    (short, short_bytes), (long, long_bytes) = paths[chosen]
    branches = inner_branches(loop, blocks, succ)
    results = []
    for insn_count, stored in ((long, long_bytes), (short, short_bytes)):
        per_iteration = pixels if pixels else stored / (4 * lines)
        if not per_iteration:
            print(f'{where}: a loop of {insn_count} instructions that stores nothing to the '
                  'target; give --pixels')
            return None
        results.append((insn_count, per_iteration, stored, insn_count / per_iteration))
    insn_count, per_iteration, stored, ratio = results[0]
    how = 'given' if pixels else f'{stored} bytes stored / {4 * lines}'
    text = (f'{where}: {insn_count} instructions per iteration, {per_iteration:g} pixels '
            f'({how}), {ratio:.2f} instructions per source pixel')
    if branches:
        text += (f'; {branches} branch(es) inside the loop, shortest way round '
                 f'{results[1][0]} instructions ({results[1][3]:.2f} per pixel)')
    print(text)
    return ratio


def main(argv):
    args = []
    pixels = None
    pick = None
    verbose = False
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in ('-h', '--help'):
            print(__doc__)
            return 0
        if a == '--pixels':
            i += 1
            pixels = float(argv[i])
        elif a == '--loop':
            i += 1
            pick = int(argv[i])
        elif a == '-v':
            verbose = True
        elif a.startswith('-'):
            sys.exit(f'unknown option {a}; see --help')
        else:
            args.append(a)
        i += 1
    if not args:
        print(__doc__)
        return 2
    path, names = args[0], args[1:]
    kind, arch = module_kind(path)
    objdump = OBJDUMP[(kind, arch)]
    if shutil.which(objdump) is None:
        sys.exit(f'{objdump} not found (binutils for {arch})')
    functions = elf_functions(objdump, path) if kind == 'elf' else {}
    if kind == 'pe' or not functions:
        functions = map_functions(path)
    if not names:
        found = set()
        for full in functions:
            m = re.search(r'(?:^|::)(Scale(?:Row|Frame)2x_\w+)\(', full + ('(' if '(' not in full else ''))
            if m:
                found.add(m.group(1))
        names = sorted(found)
    print(f'{path} ({kind} {arch}, {objdump})')
    failed = False
    for name in names:
        if count(objdump, path, arch, functions, name, pixels, pick, verbose) is None:
            failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
