import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../frame/session/SessionProvider', () => ({ useAuth: () => ({ me: { id: 7 }, orgId: 1 }) }));
const service = vi.hoisted(() => ({
  readStepExtras: vi.fn(),
  readMachine: vi.fn(),
  readMeters: vi.fn(),
  postInspection: vi.fn(),
  fetchDocument: vi.fn(),
}));
vi.mock('./api', async (original) => ({ ...(await original<typeof import('./api')>()), ...service }));

import { StepExtras } from './index';
import { CHECK_TEXT, DOC_TEXT, MACHINE_TEXT, METER_TEXT } from './texts';

afterEach(cleanup);

const extras = {
  equipment: { id: 3, code: 'T01', name: 'Haas ST-20', model: 'Токарный центр', inventory_number: 'ИНВ-1003' },
  self_checks: [{ gate_id: 5, name: 'Контроль диаметра', method: '', checklist: ['Диаметр в допуске'], require_signature: true, require_photo: true, confirmed: false }],
  documents: [
    { id: 'engineering-1', title: 'Эскиз/вал', format: 'png' },
    { id: 'engineering-2', title: 'Паспорт', format: 'docx' },
  ],
  standard: { code: 'СТР-012', version: 3, title: 'Токарная обработка', summary: '' },
  lots: [],
};

describe('step extras', () => {
  it('show the machine, meters, the open check, documents and the standard of the step', async () => {
    service.readStepExtras.mockResolvedValue(extras);
    service.readMachine.mockResolvedValue({ step: 20, equipment: 3, sequence: 0, observations: [] });
    service.readMeters.mockResolvedValue([{ equipment: 3, equipment_code: 'ИНВ-1003', equipment_name: 'Haas', value: '13015.25', cadence_state: 'due', latest_reading: 9, can_record_routine: true }]);
    render(<StepExtras stepId={20} organizationId={1} online />);
    await screen.findByText('T01 · Haas ST-20');
    expect(screen.getByText(MACHINE_TEXT.title)).toBeTruthy();
    await screen.findByText(/^Последнее показание: 13\s015,25 ч$/);
    expect(screen.getByText(METER_TEXT.cadence.due)).toBeTruthy();
    expect(screen.getByText('Стандарт СТР-012 · версия 3')).toBeTruthy();
    expect(screen.getByText('Краткое описание не заполнено.')).toBeTruthy();
    // Preview only for the formats the viewer knows; download for all.
    expect(screen.getAllByRole('button', { name: DOC_TEXT.preview })).toHaveLength(1);
    expect(screen.getAllByRole('button', { name: DOC_TEXT.download })).toHaveLength(2);

    fireEvent.click(screen.getByRole('button', { name: 'Контроль диаметра' }));
    fireEvent.click(await screen.findByRole('button', { name: CHECK_TEXT.pass }));
    await screen.findByText(CHECK_TEXT.incomplete);
    expect(service.postInspection).not.toHaveBeenCalled();
    const photo = new File([new Uint8Array(1)], 'big.jpg', { type: 'image/jpeg' });
    Object.defineProperty(photo, 'size', { value: 20 * 1024 * 1024 + 1 });
    fireEvent.change(screen.getByLabelText(CHECK_TEXT.photo), { target: { files: [photo] } });
    fireEvent.click(screen.getByRole('button', { name: CHECK_TEXT.fail }));
    await screen.findByText(CHECK_TEXT.photoTooBig);
    expect(service.postInspection).not.toHaveBeenCalled();
  });

  it('offer a check per open lot with what is left and send the result for that lot only', async () => {
    const gate = { gate_id: 6, name: 'Биение шеек', method: '', checklist: ['Биение в допуске'], require_signature: false, require_photo: false };
    const lot = (id: number, code: string, remaining: string) => ({ id, code, qty: '5.000', remaining });
    service.readStepExtras.mockResolvedValue({
      ...extras,
      self_checks: [
        { ...gate, confirmed: true, lot: lot(11, 'Л-01', '0.000') },
        { ...gate, confirmed: false, lot: lot(12, 'Л-02', '3.750') },
      ],
      lots: [{ id: 11, code: 'Л-01', status: 'good', qty: '5' }, { id: 12, code: 'Л-02', status: 'good', qty: '5' }],
    });
    service.readMachine.mockResolvedValue({ step: 20, equipment: 3, sequence: 0, observations: [] });
    service.readMeters.mockResolvedValue([]);
    service.postInspection.mockImplementation(async (_org: number, form: FormData) => ({
      id: 1, step: 20, gate_id: 6, production_lot: Number(form.get('production_lot')), passed: true,
    }));
    render(<StepExtras stepId={20} organizationId={1} online />);
    fireEvent.click(await screen.findByRole('button', { name: 'Биение шеек · Л-02 · осталось 3.750' }));
    expect(screen.queryByRole('button', { name: /Л-01/ })).toBeNull();
    const select = screen.getByLabelText(CHECK_TEXT.lot) as HTMLSelectElement;
    expect([select.disabled, [...select.options].map((o) => o.text)]).toEqual([true, ['Л-02 · осталось 3.750']]);
    const qty = screen.getByLabelText(CHECK_TEXT.qty) as HTMLInputElement;
    expect(qty.value).toBe('');
    fireEvent.click(screen.getByRole('button', { name: CHECK_TEXT.pass }));
    await screen.findByText(CHECK_TEXT.lotQty);
    fireEvent.change(qty, { target: { value: '1,25' } });
    fireEvent.click(screen.getByLabelText('Биение в допуске'));
    fireEvent.click(screen.getByRole('button', { name: CHECK_TEXT.pass }));
    await screen.findByText(CHECK_TEXT.saved);
    const sent = service.postInspection.mock.calls[0][1] as FormData;
    expect([sent.get('gate_id'), sent.get('production_lot'), sent.get('qty')]).toEqual(['6', '12', '1.25']);
  });

  it('keep the step the user opened when the previous step answers late', async () => {
    let answerFirst!: (v: unknown) => void;
    service.readStepExtras.mockImplementation((_org: number, step: number) =>
      step === 20 ? new Promise((r) => (answerFirst = r)) : Promise.resolve({ ...extras, documents: [{ id: 'engineering-9', title: 'Чертёж шага 21', format: 'pdf' }] }));
    service.readMachine.mockImplementation((_org: number, step: number) => Promise.resolve({ step, equipment: 3, sequence: 0, observations: [] }));
    service.readMeters.mockResolvedValue([]);
    const view = render(<StepExtras stepId={20} organizationId={1} online />);
    view.rerender(<StepExtras stepId={21} organizationId={1} online />);
    await screen.findByText('Чертёж шага 21');
    answerFirst({ ...extras, documents: [{ id: 'engineering-8', title: 'Чертёж шага 20', format: 'pdf' }] });
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.queryByText('Чертёж шага 20')).toBeNull();
    expect(screen.getByText('Чертёж шага 21')).toBeTruthy();
  });

  it('refuse a document download of a malformed identifier without a request', async () => {
    service.readStepExtras.mockResolvedValue({ ...extras, documents: [{ id: 'engineering-1/../../x', title: 'x', format: 'pdf' }] });
    service.readMachine.mockResolvedValue({ step: 20, equipment: 3, sequence: 0, observations: [] });
    service.readMeters.mockResolvedValue([]);
    render(<StepExtras stepId={20} organizationId={1} online />);
    fireEvent.click(await screen.findByRole('button', { name: DOC_TEXT.download }));
    await screen.findByText(DOC_TEXT.failed);
    expect(service.fetchDocument).not.toHaveBeenCalled();
  });
});
