// The store in a user's tests (Linux and macOS). Each function runs the package's
// registry-store tool and throws an Error with its message when it fails. On Windows,
// where the add-on uses the real registry and there is no store, each one throws.

/**
 * Seeds the store from a whole .reg file ("Windows Registry Editor Version 5.00" or
 * "REGEDIT4" text; bytes may be UTF-16LE with BOM or UTF-8). Each hive takes all of it in
 * one transaction or, on any error, nothing; the error names the line and the reason.
 */
export function importReg(text: string | Uint8Array): void;

/**
 * The .reg text (UTF-8, LF line ends, with its header line) of the key and everything
 * below it, e.g. `'HKCU\\Software\\MyApp'`; without a key, HKEY_LOCAL_MACHINE and then
 * HKEY_CURRENT_USER. Throws for a missing key.
 */
export function exportReg(key?: string): string;

/**
 * Empties one hive (`'HKCU'` or `'HKLM'`, or their full names), or without one the whole
 * store, each hive in one transaction. The files stay, so a process that has the store
 * open sees it empty at once.
 */
export function clear(hive?: string): void;

/**
 * Points `process.env.REGISTRY_STORE`, which this process and the children it starts
 * then use, at a new empty temporary directory, removed when the process exits (or, if
 * it is killed, by the next call of any process). Throws where `process.env` is a copy
 * the add-on does not see (a Jest test file: call it from Jest's global setup instead).
 * @returns the directory
 */
export function temporaryStore(): string;
