// The ES module entry's types: each function of index.d.ts as a named export, and all
// of them together as the default export, as index.mjs gives them.
import * as registry from './index.js';

export * from './index.js';
export default registry;
