// ES module entry: the same add-on object as require('hkey-sync'), with each function
// also a named export.
import registry from './index.js';

export const { getString, getKeyValues, getUInt32, setUInt32, setString } = registry;
export default registry;
