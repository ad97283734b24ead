import { useEffect, useRef, useState } from 'react';

export interface ActionsMenuItem {
  label: string;
  onClick?: () => void;
  tone?: 'default' | 'danger';
  separator?: boolean;
}

export interface ActionsMenuProps {
  items: ActionsMenuItem[];
  align?: 'end' | 'start';
  label?: string;
  // Tooltip, when it should read shorter than the accessible label.
  title?: string;
  buttonClassName?: string;
}

export function ActionsMenu({
  items,
  align = 'end',
  label = 'Actions',
  title,
  buttonClassName = '',
}: ActionsMenuProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      if (rootRef.current && !rootRef.current.contains(event.target as Node)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      setOpen(false);
      buttonRef.current?.focus();
    };
    document.addEventListener('mousedown', onMouseDown);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('mousedown', onMouseDown);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [open]);

  return (
    <div ref={rootRef} className="relative inline-block">
      <button
        ref={buttonRef}
        type="button"
        title={title ?? label}
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={(event) => {
          // The menu sits inside clickable rows; its own click must not open them.
          event.stopPropagation();
          setOpen((was) => !was);
        }}
        className={`rounded-md px-2 py-0.5 text-sm leading-none text-subtle hover:bg-hover hover:text-fg ${buttonClassName}`}
      >
        ⋯
      </button>
      {open && (
        <div
          role="menu"
          className={`absolute z-40 mt-1 min-w-40 rounded-md border border-line bg-panel py-1 text-sm shadow-lg ${align === 'end' ? 'right-0' : 'left-0'}`}
        >
          {items.map((item, index) =>
            item.separator || item.label === '---' ? (
              <div key={`sep-${index}`} role="separator" className="my-1 border-t border-line" />
            ) : (
              <button
                key={`${item.label}-${index}`}
                type="button"
                role="menuitem"
                onClick={(event) => {
                  event.stopPropagation();
                  setOpen(false);
                  // The entry goes with the menu; a dialog the entry opens gives focus back to the
                  // menu's button when it closes.
                  buttonRef.current?.focus();
                  item.onClick?.();
                }}
                className={`block w-full px-3 py-1.5 text-left hover:bg-hover ${item.tone === 'danger' ? 'text-danger' : 'text-fg'}`}
              >
                {item.label}
              </button>
            ),
          )}
        </div>
      )}
    </div>
  );
}
