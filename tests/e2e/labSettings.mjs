// What the Lab suites write into the page's storage before a turn: the pack markers they look
// for, and the settings and model providers as Settings would store them.
export const PACK_OPEN = '[[CONTEXT_PACK]]';
export const PACK_CLOSE = '[[/CONTEXT_PACK]]';
export const PROVIDERS_KEY = 'quillmere:model-providers:v1';
export const SETTINGS_KEY = 'quillmere:control-settings:v1';

export const store = (browser, key, value) =>
  browser.execute((k, v) => localStorage.setItem(k, v), key, JSON.stringify(value));
export const settings = ({ preview = false, remote = false } = {}) => ({
  contextPack: { showPreviewBeforeModelCall: preview },
  privacy: { allowRemoteProviders: remote },
});
