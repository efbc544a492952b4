// The one place where this module meets the frame's command journal: digests, compare-and-write,
// locks and exact comparison. The module's own records and checks are described in commands.ts.
export {
  bodyDigest, canonicalJson, compareAndDelete, compareAndWrite, counterValue, LockUnavailable, locksAvailable, newCommandKey, readText,
  sameInstant, trimText, withExclusiveLock,
} from '../../frame/journal';
export { DIGEST } from '../../frame/journal/canonical';
