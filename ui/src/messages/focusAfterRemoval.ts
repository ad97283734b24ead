// Where the keyboard goes once a message has been removed from its list: to the message after
// it, else the one before, else the list itself, so that it never falls back to the page.
const MESSAGE = '[data-message-id]';
const FRAMES = 60;

// Read before the removal, while the message still stands among its neighbours; the returned
// function is called once the removal has succeeded.
export function focusAfterRemoval(message: HTMLElement): () => void {
  const list = message.closest<HTMLElement>('[role="log"], section') ?? message.parentElement;
  const all = list ? Array.from(list.querySelectorAll<HTMLElement>(MESSAGE)) : [];
  const at = all.indexOf(message);
  const follow = at < 0 ? null : (all[at + 1] ?? all[at - 1] ?? null);
  return () => {
    let frames = 0;
    const settle = () => {
      // The list drops the message when it reloads; until then the focus has nowhere to go.
      if (message.isConnected && frames++ < FRAMES) {
        requestAnimationFrame(settle);
        return;
      }
      const active = document.activeElement;
      if (active && active !== document.body && active.isConnected) return;
      const target = follow?.isConnected ? follow.querySelector<HTMLElement>('article') : list;
      if (!target?.isConnected) return;
      if (!target.hasAttribute('tabindex')) target.setAttribute('tabindex', '-1');
      target.focus();
    };
    requestAnimationFrame(settle);
  };
}
