import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

const session = vi.hoisted(() => ({ orgId: 1 as number | null }));
vi.mock('../session/SessionProvider', () => ({ useAuth: () => ({ orgId: session.orgId }) }));

import { useSnapshotBaseline } from './WorkArea';

describe('snapshot baseline of a form', () => {
  const render = (initial: { value: object; active: boolean; identity: number }) =>
    renderHook((p) => useSnapshotBaseline(p.value, { active: p.active, identity: p.identity }), { initialProps: initial });

  it('is dirty while the value differs from the value it had when the form became active', () => {
    const hook = render({ value: { phone: '1' }, active: true, identity: 7 });
    expect(hook.result.current.dirty).toBe(false);
    hook.rerender({ value: { phone: '12' }, active: true, identity: 7 });
    expect(hook.result.current.dirty).toBe(true);
    hook.rerender({ value: { phone: '1' }, active: true, identity: 7 });
    expect(hook.result.current.dirty).toBe(false);
    hook.rerender({ value: { phone: '9' }, active: false, identity: 7 });
    expect(hook.result.current.dirty).toBe(false);
  });

  it('takes the saved value (or the current one) as the new baseline after a confirmed save', () => {
    const hook = render({ value: { phone: '1' }, active: true, identity: 7 });
    hook.rerender({ value: { phone: '2' }, active: true, identity: 7 });
    act(() => hook.result.current.markSaved());
    expect(hook.result.current.dirty).toBe(false);
    act(() => hook.result.current.markSaved({ phone: '3' }));
    expect(hook.result.current.dirty).toBe(true);
  });

  it('starts afresh for another record or another organisation', () => {
    const hook = render({ value: { phone: '1' }, active: true, identity: 7 });
    hook.rerender({ value: { phone: '2' }, active: true, identity: 7 });
    hook.rerender({ value: { phone: '2' }, active: true, identity: 8 });
    expect(hook.result.current.dirty).toBe(false);
    hook.rerender({ value: { phone: '5' }, active: true, identity: 8 });
    session.orgId = 2;
    hook.rerender({ value: { phone: '5' }, active: true, identity: 8 });
    expect(hook.result.current.dirty).toBe(false);
  });
});
