// The firmware families the farm can play. A new family is one module beside antminer.js
// with the same members, registered here.
import antminer from './antminer.js';
import avalon from './avalon.js';
import braiins from './braiins.js';
import luxos from './luxos.js';
import vnish from './vnish.js';
import whatsminer from './whatsminer.js';

export const FAMILIES = { antminer, avalon, braiins, luxos, vnish, whatsminer };

export function familyNamed(name) {
  const family = FAMILIES[name];
  if (!family) throw new Error(`unknown family ${name}; known: ${Object.keys(FAMILIES).join(', ')}`);
  return family;
}
