import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../../frame/api/client';
import { useWorkAreaSummary, WorkArea } from '../../../frame/workArea/WorkArea';

vi.mock('../../../frame/session/SessionProvider', () => ({ useAuth: () => ({ me: { id: 7 }, orgId: 1 }) }));
const service = vi.hoisted(() => ({ readMeters: vi.fn(), sendRoutineReading: vi.fn() }));
vi.mock('./api', async (original) => ({ ...(await original<typeof import('./api')>()), ...service }));

import { storedRoutine } from './meterCommands';
import { RoutineMeters } from './RoutineMeters';
import { METER_TEXT } from './texts';

beforeEach(() => {
  vi.clearAllMocks();
  Object.defineProperty(navigator, 'locks', { configurable: true, value: { request: (_n: string, _o: object, work: () => unknown) => work() } });
  service.readMeters.mockResolvedValue([
    { equipment: 3, equipment_code: 'ИНВ-1003', equipment_name: 'Haas', value: '100', cadence_state: 'due', latest_reading: 9, can_record_routine: true },
  ]);
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  Object.defineProperty(navigator, 'locks', { configurable: true, value: undefined });
});

function Holding() {
  return <output aria-label="holding">{String(useWorkAreaSummary().active)}</output>;
}

describe('routine meter form', () => {
  it.each([
    // The reading lives on in its device record: the page holds nothing typed.
    ['an unknown outcome', new TypeError('network'), { stored: true, field: false, holding: 'false' }],
    // Refused on its first attempt: the record is gone and the value stays for correction.
    ['a refusal', new ApiError('Показание не может быть меньше последнего.', 409), { stored: false, field: true, holding: 'true' }],
  ])('after %s keeps the typed value only where nothing else keeps it', async (_, failure, expected) => {
    service.sendRoutineReading.mockRejectedValueOnce(failure);
    render(
      <MemoryRouter>
        <WorkArea>
          <RoutineMeters actor={7} organizationId={1} online />
          <Holding />
        </WorkArea>
      </MemoryRouter>,
    );
    fireEvent.change(await screen.findByLabelText(METER_TEXT.value), { target: { value: '99,5' } });
    fireEvent.click(screen.getByRole('button', { name: METER_TEXT.record }));
    await screen.findByText(expected.stored ? METER_TEXT.unknown : METER_TEXT.refused, { exact: false });
    expect(service.sendRoutineReading).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(screen.getByLabelText('holding').textContent).toBe(expected.holding));
    expect(storedRoutine(7, 1, 3) !== null).toBe(expected.stored);
    expect(screen.queryByLabelText(METER_TEXT.value) !== null).toBe(expected.field);
  });
});
