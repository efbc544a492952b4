import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { CreateOrderDialog, type CreateOrderDialogProps } from './CreateOrderDialog';
import { CREATE_TEXT } from './texts';

type Props = Omit<CreateOrderDialogProps, 'onClose'> & {
  /** Open at once, as when the page address names a product to order. */
  openAtStart?: boolean;
  onClosed?(): void;
};

/** "Создать заказ" and its dialog, for the pages that offer new orders. */
export function CreateOrderButton({ openAtStart = false, onClosed, onCreated, ...dialog }: Props) {
  const [open, setOpen] = useState(openAtStart);
  const close = () => {
    setOpen(false);
    onClosed?.();
  };
  return (
    <>
      <Button onClick={() => setOpen(true)}>{CREATE_TEXT.title}</Button>
      {open && (
        <CreateOrderDialog
          {...dialog}
          onClose={close}
          onCreated={(ids) => {
            close();
            onCreated(ids);
          }}
        />
      )}
    </>
  );
}
