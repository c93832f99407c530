// Mounting and driving components in the test DOM. Every interaction is wrapped in `act` and
// followed by a settle, so pending promises (fake back-end answers) and re-renders have run
// before the test looks.
import { render, type VNode } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach } from 'vitest';

const mounted: HTMLElement[] = [];

afterEach(() => {
  for (const root of mounted.splice(0)) {
    render(null, root);
    root.remove();
  }
});

export async function mount(vnode: VNode): Promise<HTMLElement> {
  const root = document.createElement('div');
  document.body.append(root);
  mounted.push(root);
  await act(() => render(vnode, root));
  await settle();
  return root;
}

export async function settle(): Promise<void> {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

export async function click(element: Element): Promise<void> {
  await act(() => (element as HTMLElement).click());
  await settle();
}

/** Two clicks in one go, before the page can re-render in between: a double click. */
export async function doubleClick(element: Element): Promise<void> {
  await act(() => {
    (element as HTMLElement).click();
    (element as HTMLElement).click();
  });
  await settle();
}

export async function typeInto(input: HTMLInputElement, value: string): Promise<void> {
  await act(() => {
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await settle();
}

export async function choose(select: HTMLSelectElement, value: string): Promise<void> {
  await act(() => {
    select.value = value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await settle();
}

/**
 * Visible text with neighbouring elements kept apart by a space, whitespace collapsed; a <wbr>
 * and the parts of a path (PathText) separate nothing.
 */
export function text(node: Node | null | undefined): string {
  if (!node) return '';
  if (node.nodeType === Node.TEXT_NODE) return (node.textContent ?? '').replace(/\s+/g, ' ').trim();
  const parts: string[] = [];
  let run = '';
  for (const child of node.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) {
      run += child.textContent ?? '';
    } else if (child.nodeName === 'WBR') {
      // A place a path may break, not a separate part.
    } else if ((child as Element).classList?.contains('path-part')) {
      run += child.textContent ?? '';
    } else {
      parts.push(run, text(child));
      run = '';
    }
  }
  parts.push(run);
  return parts
    .map((part) => part.replace(/\s+/g, ' ').trim())
    .filter(Boolean)
    .join(' ');
}

/** The button whose text is exactly `label`; fails the test when there is none. */
export function button(root: ParentNode, label: string): HTMLButtonElement {
  const found = [...root.querySelectorAll('button')].find((b) => text(b) === label);
  if (!found) throw new Error(`no button "${label}"`);
  return found;
}

export function queryButton(root: ParentNode, label: string): HTMLButtonElement | undefined {
  return [...root.querySelectorAll('button')].find((b) => text(b) === label);
}
