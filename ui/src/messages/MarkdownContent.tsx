// A stored message rendered as GitHub Flavored Markdown. Raw HTML stays text and only web, IRC,
// mail and XMPP addresses survive (the renderer's defaults); links open outside the app.
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';

// Content is passed as children, in plain sight, rather than hidden in the spread props.
function heading(Tag: 'h1' | 'h2' | 'h3' | 'h4' | 'h5' | 'h6', className: string): Components['h1'] {
  return ({ node: _node, children, ...props }) => (
    <Tag {...props} className={className}>
      {children}
    </Tag>
  );
}

const COMPONENTS: Components = {
  a: ({ node: _node, children, ...props }) => (
    <a {...props} target="_blank" rel="noopener noreferrer" className="text-accent-text underline">
      {children}
    </a>
  ),
  h1: heading('h1', 'mt-3 mb-1.5 text-lg leading-snug font-semibold first:mt-0'),
  h2: heading('h2', 'mt-3 mb-1.5 text-base leading-snug font-semibold first:mt-0'),
  h3: heading('h3', 'mt-2.5 mb-1 text-[0.95rem] leading-snug font-semibold first:mt-0'),
  h4: heading('h4', 'mt-2 mb-1 text-sm font-semibold first:mt-0'),
  h5: heading('h5', 'mt-2 mb-1 text-sm font-semibold text-muted first:mt-0'),
  h6: heading('h6', 'mt-2 mb-1 text-sm font-medium text-muted first:mt-0'),
  hr: ({ node: _node, ...props }) => <hr {...props} className="my-3 border-line" />,
  // A block's code keeps the block's size; only inline code is set a little smaller than the text.
  pre: ({ node: _node, ...props }) => (
    <pre
      {...props}
      className="my-2 overflow-x-auto rounded-md border border-line bg-sunken p-3 font-mono text-[0.8125rem] leading-relaxed [&>code]:bg-transparent [&>code]:p-0 [&>code]:text-[length:inherit]"
    />
  ),
  code: ({ node: _node, className, ...props }) => (
    <code {...props} className={`${className ?? ''} rounded bg-sunken px-1 py-0.5 font-mono text-[0.9em]`} />
  ),
  table: ({ node: _node, ...props }) => (
    <div className="my-2 overflow-x-auto">
      <table {...props} className="min-w-full border-collapse text-sm" />
    </div>
  ),
  th: ({ node: _node, ...props }) => <th {...props} className="border border-line px-2 py-1 text-left font-semibold" />,
  td: ({ node: _node, ...props }) => <td {...props} className="border border-line px-2 py-1" />,
  ul: ({ node: _node, ...props }) => <ul {...props} className="my-1 list-disc pl-5" />,
  ol: ({ node: _node, ...props }) => <ol {...props} className="my-1 list-decimal pl-5" />,
  p: ({ node: _node, ...props }) => <p {...props} className="my-1 whitespace-pre-wrap break-words" />,
  blockquote: ({ node: _node, ...props }) => (
    <blockquote {...props} className="my-2 border-l-2 border-line-strong pl-3 text-muted" />
  ),
};

export function MarkdownContent({ content }: { content: string }) {
  return (
    <div className="text-sm leading-relaxed text-fg">
      <Markdown remarkPlugins={[remarkGfm]} components={COMPONENTS}>
        {content}
      </Markdown>
    </div>
  );
}
