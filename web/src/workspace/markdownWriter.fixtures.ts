// Markdown sources with the exact HTML the workspace writer gives for them; shared by the writer's
// and the sanitizer's tests. `sanitized` is set where the DOM spells the same document with other
// entities (a text's double quote or an attribute's apostrophe written as itself).

export interface WriterFixture {
  name: string
  source: string
  html: string
  sanitized?: string
  hostile?: true
}

const wrap = (table: string) => `<div class="md-table-wrap"><table>${table}</table></div>`

export const writerFixtures: readonly WriterFixture[] = [
  {
    name: 'paragraph lines are trimmed and joined by line breaks',
    source: '  one  \r\ntwo\rthree',
    html: '<p>one<br>two<br>three</p>',
  },
  {
    name: 'a blank line ends the paragraph',
    source: 'a\n \nb',
    html: '<p>a</p><p>b</p>',
  },
  {
    name: 'headings of one to six marks followed by white space',
    source: '# One\n## Two\n### Three\n#### Four\n##### Five\n  ###### Six\n####### seven\n#tag',
    html: '<h1>One</h1><h2>Two</h2><h3>Three</h3><h4>Four</h4><h5>Five</h5><h6>Six</h6><p>####### seven<br>#tag</p>',
  },
  {
    name: 'rules of three or more of one mark, blanks between allowed',
    source: 'text\n---\n* * *\n___\n--\n-*-',
    html: '<p>text</p><hr><hr><hr><p>--<br>-*-</p>',
  },
  {
    name: 'a table with aligned separators',
    source: '| a | b |\n|---|:---:|\n| 1 | 2 |',
    html: wrap('<thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody>'),
  },
  {
    name: 'body rows are padded or cut to the header cells',
    source: 'a | b | c\n--- | ---: | :---\n1 | 2\n1 | 2 | 3 | 4\n| | x |',
    html: wrap(
      '<thead><tr><th>a</th><th>b</th><th>c</th></tr></thead><tbody>' +
        '<tr><td>1</td><td>2</td><td></td></tr>' +
        '<tr><td>1</td><td>2</td><td>3</td></tr>' +
        '<tr><td></td><td>x</td><td></td></tr></tbody>',
    ),
  },
  {
    name: 'a separator of two dashes makes no table',
    source: '| a | b |\n|--|--|\n| 1 | 2 |',
    html: '<p>| a | b |<br>|--|--|<br>| 1 | 2 |</p>',
  },
  {
    name: 'a separator with another number of cells makes no table',
    source: 'a | b\n--- | --- | ---',
    html: '<p>a | b<br>--- | --- | ---</p>',
  },
  {
    name: 'a line of one cell makes no table header',
    source: '| a |\n| --- |',
    html: '<p>| a |<br>| --- |</p>',
  },
  {
    name: 'the body ends at a separator line or a line of one cell',
    source: 'a | b\n--- | ---\nc | d\n---|---\ne | f\n\nx | y\n--- | ---\nonly |\nz',
    html:
      wrap('<thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>c</td><td>d</td></tr></tbody>') +
      '<p>---|---<br>e | f</p>' +
      wrap('<thead><tr><th>x</th><th>y</th></tr></thead>') +
      '<p>only |<br>z</p>',
  },
  {
    name: 'a table interrupts a paragraph and its cells are inline text',
    source: 'intro\na | **b**\n--- | ---',
    html: '<p>intro</p>' + wrap('<thead><tr><th>a</th><th><strong>b</strong></th></tr></thead>'),
  },
  {
    name: 'cells are split at every pipe, inside code spans too',
    source: '`a|b` | c\n--- | --- | ---',
    html: wrap('<thead><tr><th>`a</th><th>b`</th><th>c</th></tr></thead>'),
  },
  {
    name: 'a change of list kind closes one list and opens the other',
    source: '- a\n* b\n+ c\n1. one\n22. two\n- d',
    html: '<ul><li>a</li><li>b</li><li>c</li></ul><ol><li>one</li><li>two</li></ol><ul><li>d</li></ul>',
  },
  {
    name: 'a list ends at a blank line or a paragraph line',
    source: 'lead\n- a\ntext\n- b\n\n1. c',
    html: '<p>lead</p><ul><li>a</li></ul><p>text</p><ul><li>b</li></ul><ol><li>c</li></ol>',
  },
  {
    name: 'block quote lines are joined by line breaks',
    source: '> one\n>two\n>\n>  **in**\nafter',
    html: '<blockquote>one<br>two<br><br> <strong>in</strong></blockquote><p>after</p>',
  },
  {
    name: 'a fenced code block keeps its text escaped and unformatted',
    source: '```ts\nif (a < b && c) "x"\n  **not bold**\n```\nafter',
    html: '<pre><code>if (a &lt; b &amp;&amp; c) &quot;x&quot;\n  **not bold**</code></pre><p>after</p>',
    sanitized: '<pre><code>if (a &lt; b &amp;&amp; c) "x"\n  **not bold**</code></pre><p>after</p>',
  },
  {
    name: 'an unclosed fence takes the rest as code',
    source: 'text\n  ```\n# not a heading\n',
    html: '<p>text</p><pre><code># not a heading\n</code></pre>',
  },
  {
    name: 'strong, emphasis and escaped text',
    source: '**strong** *em* _em_ x < y & "z"',
    html: '<p><strong>strong</strong> <em>em</em> <em>em</em> x &lt; y &amp; &quot;z&quot;</p>',
    sanitized: '<p><strong>strong</strong> <em>em</em> <em>em</em> x &lt; y &amp; "z"</p>',
  },
  {
    name: 'emphasis never straddles strong text',
    source: '*a **b* c**',
    html: '<p>*a <strong>b* c</strong></p>',
  },
  {
    name: 'code spans are escaped and hide their Markdown',
    source: '`**x**` and `[a](http://b)` and `<i>&`',
    html: '<p><code>**x**</code> and <code>[a](http://b)</code> and <code>&lt;i&gt;&amp;</code></p>',
  },
  {
    name: 'a link is an inert element with its address as tooltip',
    source: 'See [the *docs*](https://example.com/a_b*c*) now.',
    html: '<p>See <a class="md-link" title="https://example.com/a_b*c*">the *docs*</a> now.</p>',
  },
  {
    name: 'a code span stays code in link text and source in the tooltip',
    source: '[`cfg`](http://x/`y`)',
    html: '<p><a class="md-link" title="http://x/`y`"><code>cfg</code></a></p>',
  },
  {
    name: 'an address with white space is no link',
    source: '[a](http://x y)',
    html: '<p>[a](http://x y)</p>',
  },
  {
    name: 'the tooltip escapes ampersands and apostrophes',
    source: "[q](http://x/?a=1&b='2')",
    html: '<p><a class="md-link" title="http://x/?a=1&amp;b=&#39;2&#39;">q</a></p>',
    sanitized: '<p><a class="md-link" title="http://x/?a=1&amp;b=\'2\'">q</a></p>',
  },
  {
    name: 'the private marker characters of the source are dropped',
    source: 'x\uE0000\uE001 `c`',
    html: '<p>x0 <code>c</code></p>',
  },
  {
    name: 'markup in link text and quotes in the address stay text',
    source: '[<img src=x>](http://a"onmouseover="x)',
    html: '<p><a class="md-link" title="http://a&quot;onmouseover=&quot;x">&lt;img src=x&gt;</a></p>',
    hostile: true,
  },
  {
    name: 'raw HTML is text',
    source: '# <svg onload=alert(1)>\n<script>alert(1)</script><img src=x onerror=alert(1)>',
    html: '<h1>&lt;svg onload=alert(1)&gt;</h1><p>&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;</p>',
    hostile: true,
  },
  {
    name: 'script and data addresses are only tooltips',
    source: '[x](javascript:alert(1)) [y](data:text/html;base64,PHNjcmlwdD4=)',
    html:
      '<p><a class="md-link" title="javascript:alert(1">x</a>) ' +
      '<a class="md-link" title="data:text/html;base64,PHNjcmlwdD4=">y</a></p>',
    hostile: true,
  },
  {
    name: 'a code span cannot close its element',
    source: '`</code><img src=x onerror=y>` | <b onclick=z>\n--- | ---\n> <iframe src=x>',
    html:
      wrap('<thead><tr><th><code>&lt;/code&gt;&lt;img src=x onerror=y&gt;</code></th><th>&lt;b onclick=z&gt;</th></tr></thead>') +
      '<blockquote>&lt;iframe src=x&gt;</blockquote>',
    hostile: true,
  },
]
