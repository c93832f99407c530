import { afterEach, describe, expect, it } from 'vitest';
import { externalLinkTarget } from './links';

afterEach(() => {
  document.body.innerHTML = '';
  document.head.querySelector('base')?.remove();
});

function clickOn(html: string, init: MouseEventInit = {}, prevent = false): string | null {
  document.body.innerHTML = html;
  const inner = document.querySelector('[data-hit]') ?? document.body.firstElementChild!;
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
  if (prevent) event.preventDefault();
  Object.defineProperty(event, 'target', { value: inner });
  return externalLinkTarget(event);
}

describe('externalLinkTarget', () => {
  it.each([
    ['_blank https link', '<a href="https://vantro.example/x" target="_blank"><span data-hit>go</span></a>', {}, 'https://vantro.example/x'],
    ['_blank mail link', '<a href="mailto:a@b.example" target="_blank">m</a>', {}, 'mailto:a@b.example'],
    ['ctrl click', '<a href="http://vantro.example/">h</a>', { ctrlKey: true }, 'http://vantro.example/'],
    ['shift click on tel', '<a href="tel:123">t</a>', { shiftKey: true }, 'tel:123'],
    ['plain click stays in the page', '<a href="https://vantro.example/">h</a>', {}, null],
    ['file address stays in the page', '<a href="file:///c:/x" target="_blank">f</a>', {}, null],
    ['alt held', '<a href="https://vantro.example/" target="_blank">h</a>', { altKey: true }, null],
    ['middle button', '<a href="https://vantro.example/" target="_blank">h</a>', { button: 1 }, null],
    ['no link', '<span>text</span>', { ctrlKey: true }, null],
  ] as const)('%s', (_, html, init, expected) => {
    expect(clickOn(html, init)).toBe(expected);
  });

  it('leaves clicks the page already cancelled alone', () => {
    expect(clickOn('<a href="https://vantro.example/" target="_blank">h</a>', {}, true)).toBeNull();
  });

  it('follows the base target of the document', () => {
    const base = document.createElement('base');
    base.setAttribute('target', '_blank');
    document.head.appendChild(base);
    expect(clickOn('<a href="https://vantro.example/">h</a>')).toBe('https://vantro.example/');
  });
});
