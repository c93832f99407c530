import { Fragment } from 'preact';

/**
 * A path or key name that may break after each backslash, never inside a name: at narrow widths
 * "…\Services\HarborMailSync" keeps its names whole.
 */
export function PathText({ text }: { text: string }) {
  const parts = text.split('\\');
  return (
    <>
      {parts.map((part, index) =>
        index < parts.length - 1 ? (
          <Fragment key={index}>
            {part}
            {'\\'}
            <wbr />
          </Fragment>
        ) : (
          <Fragment key={index}>{part}</Fragment>
        ),
      )}
    </>
  );
}
