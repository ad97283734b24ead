export { Button, type ButtonVariant } from './Button';
export { CollapsibleRegion } from './CollapsibleRegion';
export { EmptyState } from './EmptyState';
export { LoadingSpinner } from './LoadingSpinner';
export { Modal, type ModalSize } from './Modal';
export { PageHeader } from './PageHeader';
export { SearchInput } from './SearchInput';
export { StatusBanner, type StatusTone } from './StatusBanner';
export { TextInputModal } from './TextInputModal';
