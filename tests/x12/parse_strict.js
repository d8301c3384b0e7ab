// Parses an X12 file in strict mode (control numbers and counts of ISA/IEA,
// GS/GE and ST/SE are verified) and prints every segment as
// {"tag": ..., "elements": [...]} in file order, one JSON array.
// Exit 1 with the parser's message when the file does not parse.
'use strict';
const fs = require('fs');
const { X12Parser } = require('node-x12');

const edi = fs.readFileSync(process.argv[2], 'latin1');
let interchange;
try {
  interchange = new X12Parser(true).parse(edi);
} catch (error) {
  process.stderr.write(String(error.message || error) + '\n');
  process.exit(1);
}
const out = [];
const push = (segment) => out.push({ tag: segment.tag, elements: segment.elements.map((e) => e.value) });
const interchanges = interchange.interchanges || [interchange];
for (const ic of interchanges) {
  push(ic.header);
  for (const group of ic.functionalGroups) {
    push(group.header);
    for (const transaction of group.transactions) {
      push(transaction.header);
      transaction.segments.forEach(push);
      push(transaction.trailer);
    }
    push(group.trailer);
  }
  push(ic.trailer);
}
process.stdout.write(JSON.stringify(out));
