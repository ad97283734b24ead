// The interface frame in the real window: the capsule gate on a fresh start, creating the first
// capsule from the onboarding, and unlocking it again after a restart.
import { check, equal, headerText, heading, invokeValue, mainText, ORIGIN, pageReady, screenshot, startSession, waitFor } from './harness.mjs';

const NAME = 'Research Notes';
const FILE = 'research_notes.db';
const PASSPHRASE = 'correct horse battery';
const INTERFACE_KEYS = [
  'quillmere-theme',
  'quillmere:sidebar-collapsed',
  'quillmere:control-settings:v1',
  'quillmere:model-providers:v1',
];

const storedKeys = (browser) =>
  browser.execute((keys) => Object.fromEntries(keys.map((k) => [k, localStorage.getItem(k)])), INTERFACE_KEYS);

// Records every text the main area showed from now on, so short-lived states are seen too.
const watchMain = (browser) =>
  browser.execute(() => {
    window.__seen = [];
    const main = document.querySelector('main');
    const note = () => window.__seen.push(main.innerText);
    new MutationObserver(note).observe(main, { childList: true, subtree: true, characterData: true });
  });
const seenTexts = (browser) => browser.execute(() => window.__seen);

async function clickButton(browser, scope, text) {
  const button = await browser.$(scope).$(`button*=${text}`);
  await button.waitForEnabled();
  await button.click();
}

async function capsuleState(browser) {
  const [registry, status] = [await invokeValue(browser, 'get_capsule_registry'), await invokeValue(browser, 'get_capsule_status')];
  return { registry, status };
}

function expectOpen({ registry, status }, dataHome) {
  equal(registry.capsules.map((c) => [c.name, c.path, c.description, c.color]), [[NAME, FILE, 'First local Quillmere capsule', '#2563eb']], 'registry');
  equal(registry.active_capsule_id, registry.capsules[0].id, 'active entry');
  equal(status.is_open, true, 'open');
  equal(status.path, `${dataHome}/org.quillmere.app/${FILE}`, 'open path');
}

export default async function run() {
  const session = await startSession('frame');
  const dataHome = session.env.XDG_DATA_HOME;
  let browser;
  try {
    browser = await session.openApp();
    let stored;
    await check('a fresh start shows "Loading capsules…" until the back end answers, then the onboarding', async () => {
      await pageReady(browser);
      equal(await heading(browser, 'Set Up Quillmere'), true, 'onboarding');
      // Start the interface afresh in this page with the bridge's replies held back.
      await browser.execute(() => {
        window.__held = [];
        window.__hold = (event) => {
          event.stopImmediatePropagation();
          window.__held.push(event.detail);
        };
        window.addEventListener('quillmere:command-reply', window.__hold, true);
        const entry = document.querySelector('script[type="module"]').src;
        const old = document.getElementById('root');
        old.replaceWith(old.cloneNode(false));
        import(`${entry}?fresh=1`);
      });
      await waitFor('the waiting text', async () => (await mainText(browser)) === 'Loading capsules…');
      equal(await browser.execute(() => !!document.querySelector('nav[aria-label="Main navigation"]')), true, 'frame');
      await browser.execute(() => {
        window.removeEventListener('quillmere:command-reply', window.__hold, true);
        for (const detail of window.__held) document.dispatchEvent(new CustomEvent('quillmere:command-reply', { detail }));
      });
      await waitFor('the onboarding', () => heading(browser, 'Set Up Quillmere'));
      await browser.refresh();
      await pageReady(browser);
      equal(await headerText(browser), ['Workbench', 'Memory · Memory health and exports'], 'header');
      const text = await mainText(browser);
      for (const part of ['Create A Capsule', 'Confirm Local-First Defaults', 'Choose Model Routing', 'First Workflow'])
        if (!text.includes(part)) throw new Error(`onboarding lacks "${part}"`);
      await screenshot(browser, 'e2e-onboarding.png');
    });

    await check('safe defaults and the theme are written to local storage', async () => {
      await clickButton(browser, 'main', 'Apply Safe Defaults');
      await waitFor('the saved message', async () => (await mainText(browser)).includes('Safe local-first defaults saved.'));
      // dark → system → light
      await browser.$('button[title^="Current theme"]').click();
      await browser.$('button[title^="Current theme"]').click();
      equal(await browser.$('button[title^="Current theme"]').getAttribute('title'), 'Current theme: Light', 'theme button');
      equal(await browser.execute(() => document.documentElement.className), 'light', 'root class');
      stored = await storedKeys(browser);
      equal(stored['quillmere-theme'], 'light', 'theme');
      const settings = JSON.parse(stored['quillmere:control-settings:v1']);
      equal([settings.privacy.allowRemoteProviders, settings.memoryPolicy.requireApprovalBeforeDurableMemory], [false, true], 'settings');
      const providers = JSON.parse(stored['quillmere:model-providers:v1']);
      equal(providers.filter((p) => p.enabled).map((p) => p.id), ['local-ollama'], 'enabled providers');
      if (providers.some((p) => 'apiKey' in p)) throw new Error('keys in local storage');
    });

    await check('without a capsule only Settings opens; every other entry keeps the onboarding', async () => {
      await browser.$('nav a[href="/settings"]').click();
      await waitFor('Settings', () => heading(browser, 'Settings'));
      equal(await heading(browser, 'Set Up Quillmere'), false, 'no onboarding on Settings');
      await browser.$('nav a[href="/library"]').click();
      await waitFor('the onboarding', () => heading(browser, 'Set Up Quillmere'));
      equal(await headerText(browser), ['Library', 'Knowledge · Append-only sources'], 'header');
      await browser.$('nav a[href="/"]').click();
      await waitFor('the Workbench path', async () => (await browser.execute(() => location.pathname)) === '/');
    });

    await check('creating a capsule with a passphrase leaves the onboarding for the frame, the capsule open and active', async () => {
      const nameField = await browser.$('input[placeholder="Capsule name"]');
      await nameField.setValue(NAME);
      equal(await browser.$('input[placeholder="capsule_file.db"]').getValue(), FILE, 'file name');
      await clickButton(browser, 'main', 'Create Capsule');
      const field = await browser.$('[role="dialog"] input[type="password"]');
      await field.waitForDisplayed();
      equal(await browser.execute(() => document.activeElement?.getAttribute('type')), 'password', 'focus');
      await field.setValue(PASSPHRASE);
      await watchMain(browser);
      await clickButton(browser, '[role="dialog"]', 'Create Capsule');
      await waitFor('the Workbench', () => heading(browser, 'Memory Workbench'));
      if (!(await seenTexts(browser)).includes('Loading capsules…')) throw new Error('no "Loading capsules…" while creating');
      equal(await heading(browser, 'Set Up Quillmere'), false, 'onboarding gone');
      equal(await headerText(browser), ['Workbench', 'Memory · Memory health and exports'], 'header');
      equal(await browser.$$('nav[aria-label="Main navigation"] a').length, 11, 'sidebar entries');
      expectOpen(await capsuleState(browser), dataHome);
      await browser.$('nav a[href="/memory"]').click();
      await waitFor('Saved Memory', () => heading(browser, 'Saved Memory'));
      equal(await browser.execute(() => location.href), `${ORIGIN}/memory`, 'address');
    });

    await check('after a restart the capsule waits behind its passphrase; a wrong one is refused', async () => {
      await browser.deleteSession();
      browser = await session.openApp();
      await pageReady(browser);
      equal((await capsuleState(browser)).status.is_open, false, 'closed after restart');
      equal(await heading(browser, 'Capsule Ready'), true, 'unlock card');
      equal(await storedKeys(browser), stored, 'local storage after the restart');
      equal(await browser.execute(() => document.documentElement.className), 'light', 'theme after the restart');
      await clickButton(browser, 'main', NAME);
      await waitFor('the dialog', () => heading(browser, `Open ${NAME}`));
      await browser.$('[role="dialog"] input[type="password"]').setValue('wrong horse');
      await clickButton(browser, '[role="dialog"]', 'Open Capsule');
      await waitFor('the refusal', async () => (await mainText(browser)).includes('Incorrect passphrase'));
      equal(await browser.$('[role="dialog"] [role="alert"]').getText(), 'Incorrect passphrase', 'refusal in the dialog');
      equal(await browser.$('[role="dialog"] input[type="password"]').getValue(), '', 'field emptied');
      equal(await heading(browser, `Open ${NAME}`), true, 'dialog still open');
      equal((await capsuleState(browser)).status.is_open, false, 'still closed');
      await screenshot(browser, 'e2e-unlock-refused.png');
    });

    await check('the right passphrase opens the capsule and shows the frame', async () => {
      await browser.$('[role="dialog"] input[type="password"]').setValue(PASSPHRASE);
      await clickButton(browser, '[role="dialog"]', 'Open Capsule');
      await waitFor('the Workbench', () => heading(browser, 'Memory Workbench'));
      expectOpen(await capsuleState(browser), dataHome);
      equal(await browser.execute(() => !!document.querySelector('[role="dialog"]')), false, 'dialog closed');
      await screenshot(browser, 'e2e-frame.png');
    });

    await check('the frame grows with the window and turns the sidebar into a drawer when narrow', async () => {
      const sidebarShown = () =>
        browser.execute(() => {
          const nav = document.querySelector('aside nav[aria-label="Main navigation"]');
          return !!nav && nav.getBoundingClientRect().width > 0;
        });
      await browser.setWindowSize(1280, 800);
      await waitFor('the wide window', async () => (await browser.execute(() => window.innerWidth)) === 1280);
      equal(await sidebarShown(), true, 'sidebar when wide');
      await browser.$('nav a[href="/settings"]').click();
      await waitFor('Settings', () => heading(browser, 'Settings'));
      await screenshot(browser, 'e2e-frame-wide.png');
      await browser.setWindowSize(600, 600);
      await waitFor('the narrow window', async () => (await browser.execute(() => window.innerWidth)) === 600);
      equal(await sidebarShown(), false, 'sidebar when narrow');
      await browser.$('button[aria-label="Open navigation"]').click();
      await browser.$('button[aria-label="Close navigation overlay"]').waitForDisplayed();
      await screenshot(browser, 'e2e-drawer.png');
      const labLinks = await browser.$$('nav a[href="/lab"]');
      const shown = [];
      for (const link of labLinks) if (await link.isDisplayed()) shown.push(link);
      equal(shown.length, 1, 'one visible Lab entry, in the drawer');
      await shown[0].click();
      await waitFor('the Lab', () => heading(browser, 'Lab'));
      equal(await browser.$$('button[aria-label="Close navigation overlay"]').length, 0, 'drawer closed');
    });
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    session.stop();
  }
}
