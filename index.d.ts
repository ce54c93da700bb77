// Synchronous access to the Windows registry; a persistent store of its own elsewhere.
// Every argument is converted the way JavaScript converts to a string or a 32-bit
// integer; text is cut at its first U+0000. A conversion that throws (a Symbol, a
// throwing toString or valueOf) throws to the caller, and nothing is read or written.
// Registry failures never throw: reads give the default, writes give false.

/**
 * Reads a string value (REG_SZ, REG_MULTI_SZ with its inner U+0000s, or REG_EXPAND_SZ
 * expanded from the environment). A path starting `HKEY_CURRENT_USER\`,
 * `HKEY_LOCAL_MACHINE\` or `HKEY_CLASSES_ROOT\` (any case) reads that root; any other
 * path is looked up under HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE, then
 * HKEY_CLASSES_ROOT. Values over 4096 bytes are not read.
 * @param path key path
 * @param name value name; `''` is the key's unnamed value
 * @param defaultValue returned when nothing is found; when omitted, the text `undefined`
 */
export function getString(path: string, name: string, defaultValue?: string): string;

/**
 * Reads a REG_DWORD, or a REG_BINARY of exactly four bytes, as a signed 32-bit number
 * (4294967295 is returned as -1). Unrooted paths are looked up under HKEY_CURRENT_USER,
 * then HKEY_LOCAL_MACHINE only.
 * @param defaultValue returned when nothing is found, after ToInt32; when omitted, 0
 */
export function getUInt32(path: string, name: string, defaultValue?: number): number;

/**
 * Lists every value of a key under HKEY_CURRENT_USER as `[names, data]`, two arrays of
 * the same length. The path is always relative to HKEY_CURRENT_USER (no root prefixes)
 * and must be under 260 bytes. Data is the value's text up to its first zero byte (a
 * REG_MULTI_SZ gives its first string; numbers and binary data their raw bytes up to a
 * zero byte). Values with names of 255 characters or more or data over 8191 bytes are
 * left out. A missing key gives `[[], []]`.
 */
export function getKeyValues(path: string): [string[], string[]];

/**
 * Stores a REG_DWORD: the 32-bit pattern of `value` after ToInt32 (-1 is stored as
 * 4294967295). The path must start with a full root prefix; missing keys are created.
 * @returns true when the value was stored; false for an unrooted path or a refused write
 */
export function setUInt32(path: string, name: string, value?: number): boolean;

/**
 * Stores a REG_SZ holding `value` up to its first U+0000 (when omitted, the text
 * `undefined`). The path must start with a full root prefix; missing keys are created.
 * @returns true when the value was stored; false for an unrooted path or a refused write
 */
export function setString(path: string, name: string, value?: string): boolean;
