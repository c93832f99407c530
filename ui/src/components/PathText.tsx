import { Fragment } from 'preact';

/**
 * A path or key name that may break after each backslash and nowhere else: at narrow widths
 * "…\Services\HarborMailSync" keeps its names whole, "Program Files" included.
 */
export function PathText({ text }: { text: string }) {
  const parts = text.split('\\');
  const last = parts.length - 1;
  return (
    <>
      {parts.map((part, index) => (
        <Fragment key={index}>
          <span class="path-part">{index < last ? `${part}\\` : part}</span>
          {index < last && <wbr />}
        </Fragment>
      ))}
    </>
  );
}
